/*
 * Plays the far end of a printer connection for the tests, over loopback TCP or a pseudo-terminal.
 * TcpSink and AnsweringPrinter each open their descriptor, then serve it on a thread of their own
 * until the destructor sets the stop flag and joins. What that thread gathers is shared with the
 * test under a mutex, and a condition variable wakes a test that waits for it. In
 * AnsweringPrinter, serve() moves the bytes and feed() splits them into requests to answer and
 * text for the paper.
 */
#include "printing/PrinterTestSupport.h"

#include <QByteArrayView>
#include <functional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace comanda::printing::test {

namespace {

// A TCP socket listening on a free loopback port.
int listenOnLoopback(int backlog, quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so bind() picks a free one and getsockname() reads it
    // back; a failed step leaves port untouched.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A hang-up or error on the descriptor also counts as readable, so the caller's read() is what
// finds the end. A timeout and a failed poll() both give false.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// A pseudo-terminal's master side, its device path in `path`; -1 on failure.
int openPseudoTerminal(QString &path)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    // The device side cannot be opened until the master has been granted and unlocked.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    path = QString::fromLocal8Bit(::ptsname(master));
    return master;
}

// Accepts the connections of a listening socket one after the other until
// `stop`, and hands each to `serve`, which closes it.
void acceptEach(int listener, const std::atomic<bool> &stop, const std::function<void(int)> &serve)
{
    while (!stop && listener >= 0) {
        // The short wait bounds how long a set stop flag goes unnoticed. One connection is served
        // at a time, and later ones wait in the listen queue.
        if (!waitReadable(listener, 50))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            serve(connection);
    }
}

// Ends a helper's thread and closes its descriptor.
void stopServing(std::atomic<bool> &stop, std::thread &thread, int fd)
{
    // The descriptor is closed only after the join; closed earlier, its number could be reused
    // while the thread still polls it.
    stop = true;
    thread.join();
    if (fd >= 0)
        ::close(fd);
}

} // namespace

TcpSink::TcpSink()
{
    fd_ = listenOnLoopback(16, port_);
    thread_ = std::thread([this] { run(); });
}

TcpSink::~TcpSink()
{
    stopServing(stop_, thread_, fd_);
}

void TcpSink::run()
{
    // A connection is recorded whole, once its peer closes it or the sink stops, so one that is
    // still open does not count in connections() yet.
    acceptEach(fd_, stop_, [this](int connection) {
        QByteArray data;
        char buffer[4096];
        while (!stop_) {
            if (!waitReadable(connection, 50))
                continue;
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0)
                break;
            data.append(buffer, n);
        }
        ::close(connection);
        const std::lock_guard lock(mutex_);
        received_.push_back(data);
        changed_.notify_all();
    });
}

// Waits for `count` finished connections, but returns the fewer there are when the limit passes,
// so callers check the size. With three received and one asked for, only the first comes back.
std::vector<QByteArray> TcpSink::connections(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return {received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(std::min(count, received_.size()))};
}

SilentListener::SilentListener()
{
    fd_ = listenOnLoopback(0, port_);
    if (fd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Fill the queue: once a connection is left waiting there, further
    // attempts stay unanswered. A filler that does not connect at once
    // shows the queue is full.
    for (int i = 0; i < 4 && !ready_; ++i) {
        // Non-blocking, so connect() returns at once with EINPROGRESS instead of hanging the
        // constructor when the queue is full.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fillers_.push_back(filler);
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
            pollfd p{filler, POLLOUT, 0};
            // Zero means 300 ms passed without the connection being settled, which proves the
            // queue full. The fillers stay open until the destructor, as closing them could free
            // their places.
            ready_ = ::poll(&p, 1, 300) == 0;
        }
    }
}

SilentListener::~SilentListener()
{
    for (const int filler : fillers_)
        ::close(filler);
    if (fd_ >= 0)
        ::close(fd_);
}

PseudoTerminal::PseudoTerminal()
{
    master_ = openPseudoTerminal(path_);
}

PseudoTerminal::~PseudoTerminal()
{
    if (master_ >= 0)
        ::close(master_);
}

// Returns what came before the limit, which may be less than expected, or more, since each chunk
// read is appended whole.
QByteArray PseudoTerminal::read(qsizetype expected, std::chrono::milliseconds limit)
{
    QByteArray data;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (data.size() < expected && std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(master_, 50))
            continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            data.append(buffer, n);
        else
            std::this_thread::sleep_for(10ms); // the other side is closed for now
    }
    return data;
}

int PseudoTerminal::speed() const
{
    // Both ends of a pseudo-terminal share one set of terminal settings, so the speed set on the
    // device side is read here from the master. 0 stands for a rate not listed below, -1 for a
    // failed query.
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0)
        return -1;
    switch (::cfgetospeed(&settings)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

AnsweringPrinter::AnsweringPrinter(Transport transport) : transport_(transport)
{
    // The descriptor and its port or device path are set before the thread starts, so path() needs
    // no lock.
    fd_ = transport == Transport::Tcp ? listenOnLoopback(16, port_) : openPseudoTerminal(device_);
    thread_ = std::thread([this] { run(); });
}

AnsweringPrinter::~AnsweringPrinter()
{
    stopServing(stop_, thread_, fd_);
}

QString AnsweringPrinter::path() const
{
    return transport_ == Transport::Tcp ? QStringLiteral("TCP:127.0.0.1:%1").arg(port_) : device_;
}

void AnsweringPrinter::setState(State state)
{
    const std::lock_guard lock(mutex_);
    state_ = state;
}

// Holds for one confirmation request: feed() clears the flag when it meets it. Only TCP loses its
// connection; on the serial side that request just goes unanswered.
void AnsweringPrinter::dropAtNextConfirmation()
{
    const std::lock_guard lock(mutex_);
    dropAtConfirmation_ = true;
}

QByteArray AnsweringPrinter::paper() const
{
    const std::lock_guard lock(mutex_);
    return paper_;
}

int AnsweringPrinter::statusRequests() const
{
    const std::lock_guard lock(mutex_);
    return statusRequests_;
}

int AnsweringPrinter::confirmations() const
{
    const std::lock_guard lock(mutex_);
    return confirmations_;
}

// feed() signals after every chunk, and the count is checked again each time; false means the
// limit passed first.
bool AnsweringPrinter::waitForPaper(const QByteArray &text, int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return paper_.count(text) >= count; });
}

void AnsweringPrinter::run()
{
    if (transport_ == Transport::Serial) {
        serve(fd_);
        return;
    }
    acceptEach(fd_, stop_, [this](int connection) {
        serve(connection);
        ::close(connection);
    });
}

// Serves one connection (TCP) or the pseudo-terminal until it ends.
void AnsweringPrinter::serve(int fd)
{
    char buffer[4096];
    while (!stop_ && fd >= 0) {
        if (!waitReadable(fd, 20))
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (transport_ == Transport::Tcp)
                return;
            std::this_thread::sleep_for(10ms); // the serial side is closed for now
            continue;
        }
        bool drop = false;
        const QByteArray answers = feed(QByteArray(buffer, n), drop);
        // Returning lets run() close the connection; answers gathered earlier in the same chunk
        // are not sent.
        if (drop && transport_ == Transport::Tcp)
            return;
        if (!answers.isEmpty() && ::write(fd, answers.constData(), size_t(answers.size())) < 0 && transport_ == Transport::Tcp)
            return;
    }
}

QByteArray AnsweringPrinter::feed(const QByteArray &bytes, bool &drop)
{
    const std::lock_guard lock(mutex_);
    // A command cut off at the end of the last read is put back in front, so requests are
    // recognised however the bytes are split.
    QByteArray data = pending_ + bytes;
    pending_.clear();
    QByteArray answers;
    // In the other states, the stopped ones, text is discarded, though status requests are still
    // counted and answered.
    const bool printing = state_ == State::Ready || state_ == State::Silent || state_ == State::Garbled
        || state_ == State::NoConfirmation || state_ == State::NearEnd;
    qsizetype i = 0;
    for (; i < data.size(); ++i) {
        const QByteArrayView rest = QByteArrayView(data).sliced(i);
        const bool dle = rest.startsWith("\x10\x04");
        const bool gsr = rest.startsWith("\x1dr");
        const bool commandStart = rest.size() == 1 && (rest.at(0) == '\x10' || rest.at(0) == '\x1d');
        // If a read ends in 10 04, those two bytes wait in pending_ and a following 01 completes
        // the request; a lone first byte waits too, and neither reaches the paper.
        if (((dle || gsr) && rest.size() < 3) || commandStart)
            break; // the rest of the command comes with the next read
        if (dle) {
            ++statusRequests_;
            answers += answerTo(data.at(i + 2));
            // Two here and one from the loop skip the three-byte command. Commands not recognised
            // here go to the paper byte by byte, like text.
            i += 2;
        } else if (gsr && data.at(i + 2) == 1) {
            i += 2;
            if (dropAtConfirmation_) {
                dropAtConfirmation_ = false;
                drop = true;
                break;
            }
            // Only these two states confirm; Silent, NoConfirmation and the stopped states fall
            // through without an answer.
            if (state_ == State::Ready || state_ == State::NearEnd) {
                ++confirmations_;
                answers += state_ == State::NearEnd ? '\x03' : '\0';
            } else if (state_ == State::Garbled) {
                answers += '\xff';
            }
        } else if (printing) {
            paper_ += data.at(i);
        }
    }
    // Keeps the tail only after a break on an incomplete command. A drop discards the rest of the
    // chunk, and a finished loop leaves nothing.
    pending_ = data.mid(i < data.size() && !drop ? i : data.size());
    changed_.notify_all();
    return answers;
}

// Called from feed() with the mutex held. The argument is the request's third byte, which selects
// the status asked for.
QByteArray AnsweringPrinter::answerTo(int n) const
{
    if (state_ == State::Silent)
        return {};
    if (state_ == State::Garbled)
        return QByteArray(1, '\xff');
    const bool offline = state_ == State::PaperOut || state_ == State::CoverOpen || state_ == State::Offline;
    // The bits every valid answer carries; the conditions below add to them. PaperOut gives 0x1A
    // for request 1, 0x32 for 2 and 0x72 for 4, while Offline sets only the bit of request 1 and
    // so names no cause.
    char status = 0x12;
    if (n == 1 && offline)
        status |= 0x08;
    if (n == 2 && state_ == State::CoverOpen)
        status |= 0x04;
    if (n == 2 && state_ == State::PaperOut)
        status |= 0x20;
    if (n == 4 && state_ == State::PaperOut)
        status |= 0x60;
    if (n == 4 && state_ == State::NearEnd)
        status |= 0x0C;
    return QByteArray(1, status);
}

} // namespace comanda::printing::test
