#include "printing/PrinterTestSupport.h"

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
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TcpSink::TcpSink()
{
    fd_ = listenOnLoopback(16, port_);
    thread_ = std::thread([this] { run(); });
}

TcpSink::~TcpSink()
{
    stop_ = true;
    thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void TcpSink::run()
{
    while (!stop_ && fd_ >= 0) {
        if (!waitReadable(fd_, 50))
            continue;
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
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
    }
}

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
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fillers_.push_back(filler);
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
            pollfd p{filler, POLLOUT, 0};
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
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    path_ = QString::fromLocal8Bit(::ptsname(master_));
}

PseudoTerminal::~PseudoTerminal()
{
    if (master_ >= 0)
        ::close(master_);
}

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
            std::this_thread::sleep_for(10ms);   // the other side is closed for now
    }
    return data;
}

int PseudoTerminal::speed() const
{
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0)
        return -1;
    switch (::cfgetospeed(&settings)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B115200: return 115200;
    default: return 0;
    }
}

} // namespace comanda::printing::test
