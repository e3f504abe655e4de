/*
 * Moves bytes between a non-blocking TCP descriptor and its owner, driven by two socket notifiers.
 * Reads go into the caller's LineReader; writes go straight to the peer, and what it does not take
 * waits in pending_ until the write notifier fires. Every closing path ends in closeDescriptor(),
 * which sets fd_ to -1, the mark the other methods test. Since a send or a read may close the
 * connection, callers must expect disconnected() from within write(), flush(), readInto() or
 * disconnectFromHost().
 */
#include "server/SessionSocket.h"

#include "server/LineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::server {

namespace {

// Bytes read at a time, straight into the line reader's room: the room
// stays allocated between requests, so a short request costs no allocation.
constexpr qint64 ReadPiece = qint64{16} * 1024;

} // namespace

SessionSocket::SessionSocket(QObject *parent) : QObject(parent) {}

SessionSocket::~SessionSocket()
{
    closeDescriptor();
}

bool SessionSocket::open(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int flags = ::fcntl(fd, F_GETFL);
    const int one = 1;
    // On failure fd_ stays -1, so this object will not close the descriptor. TCP_NODELAY lets
    // short answers leave without waiting for earlier data to be acknowledged.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
        || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    peerAddress_.setAddress(reinterpret_cast<const sockaddr *>(&peer));
    peerPort_ = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port)
                                           : ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    fd_ = fd;
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so this notifier would fire without pause if it
    // were on with nothing to send.
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] {
        drained_ = false;
        emit readyRead();
    });
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        sendPending();
        // sendPending() may have closed the connection and told disconnected() already.
        if (fd_ >= 0)
            emit bytesWritten();
    });
    return true;
}

qint64 SessionSocket::readInto(LineReader &reader, qint64 most)
{
    if (!isConnected() || drained_)
        return 0;
    // `most` must be above zero, because a recv() of no bytes returns 0, which below means that
    // the peer has closed.
    const qint64 wanted = std::min(most, ReadPiece);
    const ssize_t got = ::recv(fd_, reader.room(wanted), static_cast<size_t>(wanted), 0);
    reader.commit(std::max<qint64>(got, 0));
    if (got > 0) {
        // 300 bytes out of 16384 mean that the socket is empty, and the next call returns 0
        // without asking; a full 16384 may have more behind it.
        drained_ = got < wanted;
        return got;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    lost(); // the peer closed its end, or the connection failed
    return 0;
}

void SessionSocket::setReading(bool wanted)
{
    reading_ = wanted;
    if (readNotifier_)
        readNotifier_->setEnabled(wanted && !closing_);
}

void SessionSocket::write(const QByteArray &bytes)
{
    if (fd_ < 0 || bytes.isEmpty())
        return;
    // Sending directly is only right with nothing waiting; otherwise these bytes would overtake
    // earlier ones.
    if (bytesToWrite() == 0) {
        // Nothing waits: straight to the peer, keeping only what it left.
        const ssize_t n = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
        if (n == bytes.size())
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lost();
            return;
        }
        // If the peer took 1000 of 3000 bytes, the last 2000 are kept; a send that would block
        // gives -1 and keeps them all.
        pending_ = bytes.sliced(std::max<ssize_t>(n, 0));
        sent_ = 0;
    } else {
        pending_.append(bytes);
    }
    writeNotifier_->setEnabled(true);
}

void SessionSocket::flush()
{
    sendPending();
}

void SessionSocket::sendPending()
{
    while (fd_ >= 0 && bytesToWrite() > 0) {
        const ssize_t n = ::send(fd_, pending_.constData() + sent_, static_cast<size_t>(bytesToWrite()), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lost();
            return;
        }
        // Only the offset moves; pending_ is emptied once everything has gone, which saves
        // shifting the rest after each partial send.
        sent_ += n;
    }
    if (fd_ < 0)
        return;
    if (bytesToWrite() == 0) {
        pending_.clear();
        sent_ = 0;
        writeNotifier_->setEnabled(false);
        if (closing_) {
            closeDescriptor();
            emit disconnected();
        }
    } else {
        writeNotifier_->setEnabled(true);
    }
}

void SessionSocket::abort()
{
    closeDescriptor();
}

void SessionSocket::disconnectFromHost()
{
    if (fd_ < 0 || closing_)
        return;
    // Set before sendPending(), which finishes the close when it sees the flag. With nothing
    // waiting, that happens within this call.
    closing_ = true;
    readNotifier_->setEnabled(false);
    sendPending();
}

// The connection is gone: closed, and disconnected() told.
void SessionSocket::lost()
{
    // Closed first, so that a slot on disconnected() finds isConnected() false.
    closeDescriptor();
    emit disconnected();
}

void SessionSocket::closeDescriptor()
{
    if (fd_ < 0)
        return;
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_}) {
        // The deletion is deferred because this may run inside a notifier's own activated()
        // signal.
        notifier->setEnabled(false); // off the event loop before its descriptor goes
        notifier->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    sent_ = 0;
}

} // namespace comanda::server
