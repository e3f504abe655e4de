#include "LoadPlayerPrinters.h"

#include <QFile>
#include <QTime>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::load {

namespace {

constexpr char Dle = 0x10;
constexpr char Eot = 0x04;
constexpr char Gs = 0x1d;

// Status bytes (DLE EOT n): bits 1 and 4 are always set.
constexpr char StatusFixed = 0x12;
constexpr char Offline = 0x08; // n = 1
constexpr char CoverIsOpen = 0x04; // n = 2
constexpr char StoppedByPaperEnd = 0x20; // n = 2
constexpr char PaperNearEnd = 0x0c; // n = 4
constexpr char PaperEnd = 0x60; // n = 4

bool stopped(PrinterMode mode)
{
    return mode == PrinterMode::PaperOut || mode == PrinterMode::CoverOpen;
}

// The bytes at the end of `stream` that may start a request the next read
// completes: DLE, DLE EOT, GS or GS r.
qsizetype openRequest(const QByteArray &stream)
{
    const qsizetype n = stream.size();
    if (n >= 2 && ((stream[n - 2] == Dle && stream[n - 1] == Eot) || (stream[n - 2] == Gs && stream[n - 1] == 'r')))
        return 2;
    return n >= 1 && (stream[n - 1] == Dle || stream[n - 1] == Gs) ? 1 : 0;
}

enum class Request { None, Status, Confirmation };

// The request that starts at `at` of `stream` (three bytes there).
Request requestAt(const QByteArray &stream, qsizetype at)
{
    const char a = stream[at], b = stream[at + 1], n = stream[at + 2];
    if (a == Dle && b == Eot && n >= 1 && n <= 4)
        return Request::Status;
    if (a == Gs && b == 'r' && (n == 1 || n == '1'))
        return Request::Confirmation;
    return Request::None;
}

// Where a dropping printer cuts what it has received: after the line
// break that follows "MESA: ", or after DropAfterBytes; -1 for not yet.
qsizetype cutPoint(const QByteArray &received)
{
    const qsizetype mesa = received.indexOf("MESA: ");
    const qsizetype lineEnd = mesa < 0 ? -1 : received.indexOf('\n', mesa);
    if (lineEnd >= 0 && lineEnd + 1 <= PrinterListener::DropAfterBytes)
        return lineEnd + 1;
    return received.size() >= PrinterListener::DropAfterBytes ? PrinterListener::DropAfterBytes : -1;
}

} // namespace

const char *modeName(PrinterMode mode)
{
    switch (mode) {
    case PrinterMode::Healthy:
        return "healthy";
    case PrinterMode::Refusing:
        return "refusing";
    case PrinterMode::Stalled:
        return "stalled";
    case PrinterMode::Dropping:
        return "dropping";
    case PrinterMode::PaperOut:
        return "paper out";
    case PrinterMode::CoverOpen:
        return "cover open";
    }
    return "?";
}

char realTimeStatus(int n, PrinterMode mode)
{
    const bool paperOut = mode == PrinterMode::PaperOut;
    const bool coverOpen = mode == PrinterMode::CoverOpen;
    char status = StatusFixed;
    if (n == 1 && (paperOut || coverOpen))
        status |= Offline;
    if (n == 2)
        status |= (coverOpen ? CoverIsOpen : 0) | (paperOut ? StoppedByPaperEnd : 0);
    // The near-end sensor sees no paper either.
    if (n == 4 && paperOut)
        status |= PaperNearEnd | PaperEnd;
    return status;
}

PrinterListener::PrinterListener(QString name) : name_(std::move(name))
{
    openListener();
    thread_ = std::thread([this] { run(); });
}

PrinterListener::~PrinterListener()
{
    stop();
}

QString PrinterListener::path() const
{
    return QStringLiteral("TCP:127.0.0.1:%1").arg(port_);
}

void PrinterListener::setMode(PrinterMode mode)
{
    mode_.store(mode);
}

void PrinterListener::setAnswersStatus(bool answers)
{
    answersStatus_.store(answers);
}

void PrinterListener::setHoldsConfirmations(bool holds)
{
    holdsConfirmations_.store(holds);
}

void PrinterListener::openListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("printer listener: socket() failed");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0) {
        ::close(fd);
        throw std::runtime_error("printer listener: cannot listen on port " + std::to_string(port_) + ": "
                                 + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
}

void PrinterListener::closeListener()
{
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void PrinterListener::acceptPending(bool dropping)
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard lock(mutex_);
        Connection connection;
        connection.fd = fd;
        connection.dropping = dropping;
        connection.acceptedAt = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
        connections_.push_back(std::move(connection));
    }
}

void PrinterListener::answer(Connection &connection, char byte)
{
    if (connection.fd >= 0 && ::send(connection.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
        ++connection.answered;
}

// Prints what the connection holds, then answers the confirmations that
// waited for it. A dropping printer cuts the connection once the cut point
// has arrived: what came after it is lost, and so are the confirmations
// asked after it. One that holds its confirmations answers them later.
void PrinterListener::print(Connection &connection)
{
    connection.printed += connection.held;
    connection.held.clear();
    const qsizetype at = connection.dropping && !connection.dropped ? cutPoint(connection.printed) : -1;
    if (at < 0 && holdsConfirmations_.load())
        return;
    for (const qsizetype due : connection.confirmationsDue) {
        if (at >= 0 && due > at)
            break;
        answer(connection, PrintConfirmation);
        connection.confirmedUpTo = due;
    }
    connection.confirmationsDue.clear();
    if (at >= 0) {
        connection.lost = connection.printed.mid(at);
        connection.printed.truncate(at);
        connection.dropped = true;
    }
}

// Data (no requests) that arrived on a connection: printed at once unless
// the printer is stopped. False when the connection was cut.
bool PrinterListener::takeData(Connection &connection, const QByteArray &data, PrinterMode mode)
{
    connection.held += data;
    if (!stopped(mode))
        print(connection);
    return !connection.dropped;
}

void PrinterListener::receive(Connection &connection, QByteArray stream, PrinterMode mode)
{
    const QByteArray open = stream.right(openRequest(stream));
    stream.chop(open.size());
    const bool answers = answersStatus_.load();
    qsizetype from = 0;
    for (qsizetype i = 0; i + 2 < stream.size();) {
        const Request request = requestAt(stream, i);
        if (request == Request::None) {
            ++i;
            continue;
        }
        if (!takeData(connection, stream.mid(from, i - from), mode)) {
            connection.lost += stream.mid(i) + open;
            return;
        }
        if (request == Request::Status) {
            ++connection.statusRequests;
            if (answers)
                answer(connection, realTimeStatus(stream[i + 2], mode));
        } else {
            ++connection.confirmationRequests;
            if (answers)
                connection.confirmationsDue.push_back(connection.printed.size() + connection.held.size());
        }
        i += 3;
        from = i;
    }
    if (!takeData(connection, stream.mid(from), mode)) {
        connection.lost += open;
        return;
    }
    connection.carry = open;
}

// Resets a cut connection: what was still on its way is lost, and the reset
// tells the sender at its next write.
void PrinterListener::reset(Connection &connection)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        connection.lost.append(buffer, n);
    }
    const linger abort{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(connection.fd);
    connection.fd = -1;
    connection.confirmationsDue.clear();
}

// The sender closed the connection (or it failed): the start of a request
// it left is data after all; what the printer holds it still prints once it
// can, but there is nobody left to answer.
void PrinterListener::hangUp(Connection &connection, PrinterMode mode)
{
    ::close(connection.fd);
    connection.fd = -1;
    connection.confirmationsDue.clear();
    const QByteArray rest = std::exchange(connection.carry, QByteArray());
    takeData(connection, rest, mode);
}

void PrinterListener::readFrom(Connection &connection, PrinterMode mode)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            receive(connection, connection.carry + QByteArray(buffer, n), mode);
            if (connection.dropped) {
                reset(connection);
                return;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            hangUp(connection, mode);
        return;
    }
}

void PrinterListener::run()
{
    std::vector<pollfd> fds;
    int quietRounds = 0;
    PrinterMode previous = PrinterMode::Healthy;
    for (;;) {
        const bool stopping = stopping_.load();
        // A stopping printer reads what is waiting; one without paper or
        // with its cover open still prints nothing.
        const PrinterMode set = mode_.load();
        const PrinterMode mode = stopping && !stopped(set) ? PrinterMode::Healthy : set;
        if (mode == PrinterMode::Refusing && listenFd_ >= 0) {
            // The system completes connections on the printer's behalf while
            // it listens, and their senders write at once; closing the
            // listening socket would reset them after the bytes were taken,
            // unseen. The printer takes them first and refuses from then on.
            acceptPending(previous == PrinterMode::Dropping);
            closeListener();
        } else if (mode != PrinterMode::Refusing && listenFd_ < 0 && !stopping)
            openListener();

        if (listenFd_ >= 0)
            acceptPending(mode == PrinterMode::Dropping);
        previous = mode;
        size_t open = 0;
        {
            std::lock_guard lock(mutex_);
            for (Connection &connection : connections_) {
                if (connection.fd >= 0 && mode != PrinterMode::Stalled)
                    readFrom(connection, mode);
                // Back from a stop: what it held prints, whether or not its
                // sender is still there.
                if (!stopped(mode) && !connection.dropped && (!connection.held.isEmpty() || !connection.confirmationsDue.empty()))
                    print(connection);
                if (connection.fd >= 0)
                    ++open;
            }
        }
        if (stopping) {
            // Whatever the server still sends arrives within a moment; then stop.
            if (open == 0 || ++quietRounds > 50)
                break;
        }

        fds.clear();
        if (listenFd_ >= 0)
            fds.push_back({listenFd_, POLLIN, 0});
        if (mode != PrinterMode::Stalled) {
            std::lock_guard lock(mutex_);
            for (const Connection &connection : connections_)
                if (connection.fd >= 0)
                    fds.push_back({connection.fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 20);
    }
    closeListener();
    std::lock_guard lock(mutex_);
    for (Connection &connection : connections_) {
        if (connection.fd >= 0) {
            ::close(connection.fd);
            connection.fd = -1;
        }
    }
}

void PrinterListener::stop()
{
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    thread_.join();
}

QByteArray PrinterListener::joined(QByteArray (*part)(const Connection &)) const
{
    std::lock_guard lock(mutex_);
    QByteArray all;
    for (const Connection &connection : connections_)
        all += part(connection);
    return all;
}

int PrinterListener::summed(int Connection::*count) const
{
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (const Connection &connection : connections_)
        sum += connection.*count;
    return sum;
}

QByteArray PrinterListener::printed() const
{
    return joined([](const Connection &connection) { return connection.printed; });
}

QByteArray PrinterListener::confirmed() const
{
    return joined([](const Connection &connection) { return connection.printed.left(connection.confirmedUpTo); });
}

std::vector<QByteArray> PrinterListener::awaitingConfirmation() const
{
    std::lock_guard lock(mutex_);
    std::vector<QByteArray> awaiting;
    for (const Connection &connection : connections_)
        if (connection.fd >= 0 && !connection.confirmationsDue.empty())
            awaiting.push_back(connection.printed.mid(connection.confirmedUpTo));
    return awaiting;
}

QByteArray PrinterListener::lost() const
{
    return joined([](const Connection &connection) { return connection.lost; });
}

qsizetype PrinterListener::heldBytes() const
{
    return joined([](const Connection &connection) { return connection.held; }).size();
}

int PrinterListener::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

int PrinterListener::statusRequests() const
{
    return summed(&Connection::statusRequests);
}

int PrinterListener::confirmationRequests() const
{
    return summed(&Connection::confirmationRequests);
}

std::vector<QByteArray> PrinterListener::cutConnections() const
{
    std::lock_guard lock(mutex_);
    std::vector<QByteArray> cut;
    for (const Connection &connection : connections_)
        if (connection.dropped)
            cut.push_back(connection.printed);
    return cut;
}

void PrinterListener::save(const QString &file) const
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    std::lock_guard lock(mutex_);
    int number = 0;
    for (const Connection &connection : connections_) {
        out.write("\n=== connection " + QByteArray::number(++number) + " accepted " + connection.acceptedAt
                  + (connection.dropped ? " CUT" : "") + ", status requests " + QByteArray::number(connection.statusRequests)
                  + ", confirmations asked " + QByteArray::number(connection.confirmationRequests) + ", answers "
                  + QByteArray::number(connection.answered) + (connection.held.isEmpty() ? "" : ", HELD unprinted") + " ===\n");
        out.write(connection.printed);
        if (!connection.held.isEmpty())
            out.write("\n=== held, not printed ===\n" + connection.held);
        if (connection.dropped)
            out.write("\n=== lost after the cut ===\n" + connection.lost);
    }
}

} // namespace comanda::load
