#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::test {

// A client on a plain, non-blocking socket, for sending without reading,
// sending in drips and telling when the server closed the connection.
class RawClient {
public:
    // Connects to `port` on the IPv4 `address` (host order), loopback by default.
    explicit RawClient(quint16 port, quint32 address = INADDR_LOOPBACK) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(address);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }

    // Sends what the socket takes of `bytes` from `offset` within `waitMs`.
    qsizetype send(const QByteArray &bytes, qsizetype offset, int waitMs)
    {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return 0;
        const ssize_t sent = ::send(fd_, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset), MSG_NOSIGNAL);
        return sent > 0 ? sent : 0;
    }
    // Reads what has come within `waitMs`; an empty array when nothing came.
    QByteArray receive(int waitMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return {};
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        const ssize_t got = ::recv(fd_, buffer.data(), static_cast<size_t>(buffer.size()), 0);
        closed_ = closed_ || got == 0 || (got < 0 && errno != EAGAIN);
        return got > 0 ? buffer.first(got) : QByteArray();
    }
    // Reads until the server closes the connection or `waitMs` pass; what
    // came meanwhile. closed() tells which.
    QByteArray receiveUntilClosed(int waitMs)
    {
        QByteArray received;
        const QDeadlineTimer deadline(waitMs);
        while (!closed_ && !deadline.hasExpired())
            received += receive(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        return received;
    }
    bool closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
};

} // namespace comanda::test
