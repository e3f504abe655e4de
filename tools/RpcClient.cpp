/*
 * Carries JSON-RPC over one TCP socket, with each call blocking until its answer arrives.
 * connectTo creates the socket that the other methods need; without it, calls and reads raise "Not
 * connected". call() numbers a request, writes it as one line and takes lines from readLine until
 * one bears its number. Local failures and errors sent by the server both surface as RpcError,
 * told apart by the code.
 */
#include "RpcClient.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace comanda::client {

namespace {

std::string describe(int code, const QString &message)
{
    // Code 0 marks a local failure and is left out of the text; with code 5, "Denied" reads
    // "Denied (5)".
    return (code == 0 ? message : QStringLiteral("%1 (%2)").arg(message).arg(code)).toStdString();
}

} // namespace

RpcError::RpcError(int errorCode, const QString &errorMessage)
    : std::runtime_error(describe(errorCode, errorMessage)), code(errorCode), message(errorMessage)
{
}

// Defined here, where QTcpSocket is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete the socket.
RpcClient::RpcClient() = default;
RpcClient::~RpcClient() = default;

void RpcClient::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    address_ = QStringLiteral("%1:%2").arg(host).arg(port);
    // A new socket replaces any earlier one, along with whatever that one still had buffered.
    // Request numbers carry on from before.
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(host, port);
    if (!socket_->waitForConnected(timeoutMs))
        throw RpcError{0, QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(socket_->errorString())};
    // Requests are small single writes followed by a wait, so they are sent at once and not held
    // back to be merged with later data.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void RpcClient::disconnect()
{
    if (socket_) {
        socket_->disconnectFromHost();
        // With nothing left to send, the socket may already be closed at this point; otherwise
        // pending bytes get up to a second to leave.
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(1000);
        socket_.reset();
    }
}

bool RpcClient::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

quint16 RpcClient::localPort() const
{
    return socket_ ? socket_->localPort() : 0;
}

QByteArray RpcClient::readLine(int timeoutMs)
{
    if (!socket_)
        throw RpcError{0, QStringLiteral("Not connected")};
    // One deadline covers all the waits below, so an answer that trickles in piece by piece cannot
    // stretch the time allowed.
    QDeadlineTimer deadline(timeoutMs);
    while (!socket_->canReadLine()) {
        // Complete lines already buffered are still delivered after the server closes, since
        // canReadLine is tested first.
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
            throw RpcError{0, QStringLiteral("Connection closed by the server")};
        if (deadline.hasExpired())
            throw RpcError{0, QStringLiteral("No answer from the server in time")};
        // At least 1 ms, as the deadline can pass between the check above and this wait. A close
        // that leaves only part of a line ends here.
        if (!socket_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))
            && socket_->state() != QAbstractSocket::ConnectedState && !socket_->canReadLine())
            throw RpcError{0, QStringLiteral("Connection closed by the server")};
    }
    QByteArray line = socket_->readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

QByteArray RpcClient::sendRaw(const QByteArray &bytes, int timeoutMs)
{
    if (!socket_)
        throw RpcError{0, QStringLiteral("Not connected")};
    // Sent exactly as given: the caller supplies the newline, and gets the next line received,
    // whatever request it belongs to.
    socket_->write(bytes);
    socket_->waitForBytesWritten(timeoutMs);
    return readLine(timeoutMs);
}

QJsonValue RpcClient::call(const QString &method, const QJsonValue &params, int timeoutMs)
{
    if (!socket_)
        throw RpcError{0, QStringLiteral("Not connected")};
    const qint64 id = nextId_++;
    QJsonObject request{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    // A null `params`, the default, leaves the member out of the request.
    if (!params.isUndefined() && !params.isNull())
        request.insert(QStringLiteral("params"), params);
    // Compact output keeps the request on one line, with line breaks inside strings escaped;
    // indented JSON would break the one-text-per-line protocol.
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    line.append('\n');
    socket_->write(line);
    // The wait also returns false when nothing was left to write, so only bytes still pending
    // count as a failure.
    if (!socket_->waitForBytesWritten(timeoutMs) && socket_->bytesToWrite() > 0)
        throw RpcError{0, QStringLiteral("Cannot send the request: %1").arg(socket_->errorString())};

    for (;;) {
        // A line that is not JSON parses to an empty document and so fails the version check
        // below.
        const QJsonDocument doc = QJsonDocument::fromJson(readLine(timeoutMs));
        const QJsonObject response = doc.object();
        // Whatever answers on the port, it does not speak this protocol:
        // no use waiting for an answer that will never come.
        if (response.value(QLatin1String("jsonrpc")).toString() != QLatin1String("2.0"))
            throw RpcError{0, QStringLiteral("not a Comanda Server at %1").arg(address_)};
        // If call 7 timed out, its answer may arrive during call 8; it is dropped here and the
        // next line is read. The numbers start at 1, so the default -1 matches no request.
        if (response.value(QLatin1String("id")).toInteger(-1) != id)
            continue; // not ours (a late answer to an earlier call)
        if (response.contains(QLatin1String("error"))) {
            const QJsonObject error = response.value(QLatin1String("error")).toObject();
            throw RpcError{error.value(QLatin1String("code")).toInt(), error.value(QLatin1String("message")).toString()};
        }
        return response.value(QLatin1String("result"));
    }
}

void RpcClient::authenticate(const QString &key)
{
    // The result is not looked at: a refusal has to arrive as an error answer, which call()
    // raises.
    call(QStringLiteral("Session.Authenticate"), QJsonArray{key});
}

} // namespace comanda::client
