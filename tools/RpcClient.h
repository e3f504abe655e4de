#pragma once

#include <QJsonValue>
#include <QString>
#include <memory>
#include <stdexcept>

class QTcpSocket;

namespace comanda::client {

// A failed call: the server's error code and message (the system's text for
// failures the system raised), or a local failure (code 0). what() gives
// both, so a failure that nobody catches still says what it was.
struct RpcError : std::runtime_error {
    RpcError(int errorCode, const QString &errorMessage);

    int code;
    QString message;
};

// A blocking client of the server's protocol (JSON-RPC 2.0, one JSON text
// per line). Used by the command-line client, the tests and the benchmarks.
class RpcClient {
public:
    RpcClient();
    ~RpcClient();

    // Connects; raises RpcError when the server cannot be reached in time.
    void connectTo(const QString &host, quint16 port, int timeoutMs = 5000);
    void disconnect();
    bool isConnected() const;
    // The port of this end of the connection; 0 when not connected.
    quint16 localPort() const;

    // Calls a method and waits for its answer; raises RpcError on failure,
    // at once when the peer answers with anything but a JSON-RPC 2.0 message
    // ("not a Comanda Server at HOST:PORT").
    QJsonValue call(const QString &method, const QJsonValue &params = QJsonValue(), int timeoutMs = 60000);

    // "Session.Authenticate" with the key.
    void authenticate(const QString &key);

    // Sends raw bytes and reads one answer line (for protocol tests).
    QByteArray sendRaw(const QByteArray &bytes, int timeoutMs = 10000);
    QByteArray readLine(int timeoutMs = 10000);

private:
    std::unique_ptr<QTcpSocket> socket_;
    QString address_; // "host:port", for messages
    qint64 nextId_ = 1;
};

} // namespace comanda::client
