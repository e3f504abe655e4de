#include "ClientSession.h"

#include "server/JsonRpc.h"
#include "server/RequestDispatcher.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonValue>
#include <QTcpSocket>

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
    state_ = std::make_unique<SessionState>(id, peerText(*socket_), config, accessKey);
    qInfo().noquote() << QStringLiteral("session %1 (%2): connected").arg(id).arg(state_->peer());

    connect(socket_, &QTcpSocket::readyRead, this, &ClientSession::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSession::onDisconnected);
    // Requests that arrived together with the connection.
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientSession::onReadyRead, Qt::QueuedConnection);
}

ClientSession::~ClientSession()
{
    end();
}

void ClientSession::onReadyRead()
{
    if (ended_)
        return;
    reader_.append(socket_->readAll());
    while (const std::optional<QByteArray> line = reader_.nextLine()) {
        const QByteArray response = RequestDispatcher::handleLine(*state_, *line);
        if (ended_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        if (!response.isEmpty())
            socket_->write(response);
    }

    if (reader_.pendingSize() > rpc::MaxLineBytes) {
        qWarning().noquote() << QStringLiteral("session %1 (%2): request line over %3 bytes refused, connection closed")
                                    .arg(state_->id()).arg(state_->peer()).arg(rpc::MaxLineBytes);
        socket_->write(rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::RequestTooLarge,
                                                          QStringLiteral("Request too large: a request line may hold at most 16 MiB"))));
        reader_.clear();
        socket_->disconnectFromHost();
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
