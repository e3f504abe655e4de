#include "ClientSession.h"

#include "server/JsonRpc.h"
#include "server/SocketOptions.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonValue>
#include <algorithm>
#include <new>

namespace comanda::server {

namespace {

QString addressText(const SessionSocket &socket)
{
    QHostAddress address = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    return address.toString();
}

} // namespace

ClientSession::ClientSession(qintptr socketDescriptor, quint64 id, const ModuleConfig &config, const QByteArray &accessKey,
                             const data::ConnectionLimits &limits, QObject *parent)
    : QObject(parent), limits_(limits)
{
    auto *socket = new SessionSocket(this);
    if (!socket->open(socketDescriptor)) {
        qWarning().noquote()
            << QStringLiteral("session %1: connection could not be taken over: %2").arg(id).arg(socket->errorString());
        delete socket;
        return;
    }
    socket_ = socket;
    enableKeepAlive(socketDescriptor, limits_);
    const QString address = addressText(*socket_);
    const QString peer = QStringLiteral("%1:%2").arg(address).arg(socket_->peerPort());
    state_ = std::make_unique<SessionState>(id, address, peer, config, accessKey);
    qDebug().noquote() << QStringLiteral("session %1 (%2): connected").arg(id).arg(peer);

    deadline_.setSingleShot(true);
    pause_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (wasAuthenticated_)
            closeWith(rpc::SystemError,
                      QStringLiteral("Session idle for %1 minutes: connection closed").arg(limits_.idleTimeoutMs / 60000));
        else
            closeWith(
                rpc::NotAuthenticated,
                QStringLiteral("Not authenticated within %1 s: connection closed").arg(limits_.authenticationTimeoutMs / 1000));
    });
    connect(&pause_, &QTimer::timeout, this, &ClientSession::serve);
    deadline_.start(limits_.authenticationTimeoutMs);

    connect(socket_, &SessionSocket::readyRead, this, &ClientSession::serve);
    connect(socket_, &SessionSocket::bytesWritten, this, [this] {
        if (!backlogFull())
            serve();
    });
    connect(socket_, &SessionSocket::disconnected, this, &ClientSession::onDisconnected);
}

ClientSession::~ClientSession()
{
    end();
}

bool ClientSession::backlogFull() const
{
    return socket_->bytesToWrite() > rpc::MaxPendingAnswerBytes;
}

bool ClientSession::connected() const
{
    return !ended_ && socket_->isConnected();
}

void ClientSession::serve()
{
    if (ended_ || serving_)
        return;
    serving_ = true;
    try {
        bool more = true;
        while (more) {
            while (connected() && !backlogFull() && serveStep()) {
            }
            more = sendAnswers();
        }
    } catch (const std::bad_alloc &) {
        endForLackOfMemory();
    }
    // The socket is read again when serving can go on: not while answers
    // wait for the client to take them, nor during an address's pause.
    socket_->setReading(connected() && !backlogFull() && !pause_.isActive());
    serving_ = false;
}

// Sends the answers made so far now, rather than at the event loop's next
// turn. True when that brought the backlog under its limit again, so
// serving goes on (the socket's own notice of it came while serving, and
// was not acted on).
bool ClientSession::sendAnswers()
{
    if (!connected() || socket_->bytesToWrite() == 0)
        return false;
    const bool wasFull = backlogFull();
    socket_->flush();
    return wasFull && connected() && !backlogFull();
}

// One step of the work: a piece of the answer under way, the next line, or
// more bytes from the socket. False when there is nothing to do until the
// client sends more (or an address's pause is over).
bool ClientSession::serveStep()
{
    if (answer_) {
        if (const QByteArray piece = answer_->next(); !piece.isEmpty())
            socket_->write(piece);
        if (answer_->atEnd()) {
            answer_.reset();
            answered();
        }
        return true;
    }
    if (!wasAuthenticated_ && waitForPause())
        return false;
    if (const std::optional<QByteArray> line = reader_.nextLine()) {
        if (wasAuthenticated_ && limits_.idleTimeoutMs > 0)
            deadline_.start(limits_.idleTimeoutMs);
        answer_.emplace(*state_, *line);
        return true;
    }
    if (reader_.overLimit()) {
        refuseLongLine();
        return false;
    }
    return readMore();
}

// More bytes from the socket into the line reader; false when none came.
bool ClientSession::readMore()
{
    return socket_->readInto(reader_, ReadChunk) > 0;
}

// True while the peer's address has to wait after its wrong keys; serving
// goes on when the pause is over.
bool ClientSession::waitForPause()
{
    if (pause_.isActive())
        return true;
    const std::chrono::milliseconds wait = state_->config().access->pauseFor(state_->address());
    if (wait.count() <= 0)
        return false;
    pause_.start(wait);
    return true;
}

// A line is answered: the session's limits follow what it proved.
void ClientSession::answered()
{
    if (wasAuthenticated_)
        return;
    if (state_->isAuthenticated()) {
        wasAuthenticated_ = true;
        reader_.setLimit(rpc::MaxLineBytes);
        deadline_.stop();
        if (limits_.idleTimeoutMs > 0)
            deadline_.start(limits_.idleTimeoutMs);
        emit authenticated();
    } else if (state_->wrongKeys() >= AccessGuard::AttemptsPerConnection) {
        closeWith(rpc::AccessDenied, QStringLiteral("Access denied: too many wrong keys, connection closed"));
    }
}

void ClientSession::refuseLongLine()
{
    const qsizetype limit = wasAuthenticated_ ? rpc::MaxLineBytes : rpc::MaxLineBytesBeforeAuthentication;
    qWarning().noquote() << QStringLiteral("session %1 (%2): request line over %3 bytes refused, connection closed")
                                .arg(state_->id())
                                .arg(state_->peer())
                                .arg(limit);
    const QJsonObject refusal = wasAuthenticated_
        ? rpc::errorResponse(QJsonValue::Null, rpc::RequestTooLarge, rpc::tooLargeMessage())
        : rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, rpc::tooLongBeforeAuthenticationMessage());
    socket_->write(rpc::encodeLine(refusal));
    reader_.clear();
    socket_->disconnectFromHost();
}

// Ends the connection from the server's side with one error line, sent if
// the socket takes it at once; the session is finished then.
void ClientSession::closeWith(int code, const QString &message)
{
    if (!connected())
        return;
    qDebug().noquote() << QStringLiteral("session %1 (%2): %3").arg(state_->id()).arg(state_->peer(), message);
    answer_.reset();
    reader_.clear();
    socket_->write(rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, code, message)));
    socket_->flush();
    socket_->abort();
    onDisconnected();
}

void ClientSession::evict()
{
    if (!wasAuthenticated_)
        closeWith(rpc::ServerBusy,
                  QStringLiteral("Server busy: too many connections waiting to authenticate, connection closed"));
}

void ClientSession::endForLackOfMemory()
{
    // What the failed request held is gone with the exception; free the rest.
    answer_.reset();
    reader_.clear();
    qCritical().noquote() << QStringLiteral("session %1 (%2): out of memory while serving a request, connection closed")
                                 .arg(state_->id())
                                 .arg(state_->peer());
    try {
        socket_->write(rpc::encodeLine(
            rpc::errorResponse(QJsonValue::Null, rpc::InternalError, QStringLiteral("Internal error: out of memory"))));
        socket_->disconnectFromHost();
    } catch (const std::bad_alloc &) {
        socket_->abort();
    }
}

void ClientSession::onDisconnected()
{
    if (ended_)
        return;
    end();
    emit finished();
}

void ClientSession::close()
{
    if (!ended_ && socket_)
        socket_->abort();
    end();
}

void ClientSession::end()
{
    if (ended_)
        return;
    ended_ = true;
    deadline_.stop();
    pause_.stop();
    if (state_) {
        state_->releaseModule();
        if (wasAuthenticated_)
            qInfo().noquote() << QStringLiteral("session %1 (%2): disconnected").arg(state_->id()).arg(state_->peer());
        else
            state_->config().access->leftUnauthenticated(state_->address());
    }
}

} // namespace comanda::server
