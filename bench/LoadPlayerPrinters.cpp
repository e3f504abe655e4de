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

const char *modeName(PrinterMode mode)
{
    switch (mode) {
    case PrinterMode::Healthy: return "healthy";
    case PrinterMode::Refusing: return "refusing";
    case PrinterMode::Stalled: return "stalled";
    case PrinterMode::Dropping: return "dropping";
    }
    return "?";
}

PrinterListener::PrinterListener(QString name)
    : name_(std::move(name))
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

void PrinterListener::cut(Connection &connection)
{
    // What had already arrived is lost with the cut; the reset tells the
    // sender at its next write.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        connection.lost.append(buffer, n);
    }
    const linger reset{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection.fd);
    connection.fd = -1;
    connection.dropped = true;
}

namespace {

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

void PrinterListener::readFrom(Connection &connection)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            connection.printed.append(buffer, n);
            const qsizetype at = connection.dropping ? cutPoint(connection.printed) : -1;
            if (at >= 0) {
                connection.lost = connection.printed.mid(at);
                connection.printed.truncate(at);
                cut(connection);
                return;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ::close(connection.fd);
            connection.fd = -1;
        }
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
        const PrinterMode mode = stopping ? PrinterMode::Healthy : mode_.load();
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
                if (connection.fd < 0)
                    continue;
                if (mode != PrinterMode::Stalled)
                    readFrom(connection);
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

QByteArray PrinterListener::joined(QByteArray Connection::*part) const
{
    std::lock_guard lock(mutex_);
    QByteArray all;
    for (const Connection &connection : connections_)
        all += connection.*part;
    return all;
}

QByteArray PrinterListener::printed() const
{
    return joined(&Connection::printed);
}

QByteArray PrinterListener::lost() const
{
    return joined(&Connection::lost);
}

int PrinterListener::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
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
                  + (connection.dropped ? " CUT" : "") + " ===\n");
        out.write(connection.printed);
        if (connection.dropped)
            out.write("\n=== lost after the cut ===\n" + connection.lost);
    }
}

} // namespace comanda::load
