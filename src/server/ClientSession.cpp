#include "ClientSession.h"

#include "server/JsonRpc.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonValue>
#include <QTcpSocket>
#include <algorithm>
#include <new>

namespace comanda::server {

namespace {

QString peerText(const QTcpSocket &socket)
{
    QHostAddress address = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(socket.peerPort());
}

} // namespace

ClientSession::ClientSession(qintptr socketDescriptor, quint64 id, const ModuleConfig &config,
                             const QByteArray &accessKey, QObject *parent)
    : QObject(parent)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qWarning().noquote() << QStringLiteral("session %1: connection could not be taken over: %2").arg(id).arg(socket->errorString());
        delete socket;
        return;
    }
    socket_ = socket;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setReadBufferSize(ReadChunk);
    state_ = std::make_unique<SessionState>(id, peerText(*socket_), config, accessKey);
    qInfo().noquote() << QStringLiteral("session %1 (%2): connected").arg(id).arg(state_->peer());

    connect(socket_, &QTcpSocket::readyRead, this, &ClientSession::serve);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (!backlogFull())
            serve();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSession::onDisconnected);
    // Requests that arrived together with the connection.
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientSession::serve, Qt::QueuedConnection);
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
    return !ended_ && socket_->state() == QAbstractSocket::ConnectedState;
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
// client sends more.
bool ClientSession::serveStep()
{
    if (answer_) {
        if (const QByteArray piece = answer_->next(); !piece.isEmpty())
            socket_->write(piece);
        if (answer_->atEnd())
            answer_.reset();
        return true;
    }
    if (const std::optional<QByteArray> line = reader_.nextLine()) {
        answer_.emplace(*state_, *line);
        return true;
    }
    if (reader_.overLimit()) {
        refuseLongLine();
        return false;
    }
    const qint64 available = socket_->bytesAvailable();
    if (available == 0)
        return false;
    // What has arrived, at most a piece, copied into the reader: reading a
    // whole piece's room for a short line would allocate (and give back)
    // 256 KiB per request, and taking the socket's own buffer away would
    // make it allocate a new one for the next request.
    const qint64 wanted = std::min(available, ReadChunk);
    const qint64 got = socket_->read(reader_.room(wanted), wanted);
    reader_.commit(std::max<qint64>(got, 0));
    return got > 0;
}

void ClientSession::refuseLongLine()
{
    qWarning().noquote() << QStringLiteral("session %1 (%2): request line over %3 bytes refused, connection closed")
                                .arg(state_->id()).arg(state_->peer()).arg(rpc::MaxLineBytes);
    socket_->write(rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::RequestTooLarge,
                                                      QStringLiteral("Request too large: a request line may hold at most 16 MiB"))));
    reader_.clear();
    socket_->disconnectFromHost();
}

void ClientSession::endForLackOfMemory()
{
    // What the failed request held is gone with the exception; free the rest.
    answer_.reset();
    reader_.clear();
    qCritical().noquote() << QStringLiteral("session %1 (%2): out of memory while serving a request, connection closed")
                                 .arg(state_->id()).arg(state_->peer());
    try {
        socket_->write(rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::InternalError,
                                                          QStringLiteral("Internal error: out of memory"))));
        socket_->disconnectFromHost();
    } catch (const std::bad_alloc &) {
        socket_->abort();
    }
}

void ClientSession::onDisconnected()
{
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
    if (state_) {
        state_->releaseModule();
        qInfo().noquote() << QStringLiteral("session %1 (%2): disconnected").arg(state_->id()).arg(state_->peer());
    }
}

} // namespace comanda::server
