#pragma once

#include "server/SessionState.h"

#include "server/LineReader.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace comanda::server {

// One tablet connection: reads request lines from its socket, answers them
// one after the other on its own thread, and ends its module when the
// connection closes. Lives on the worker thread that serves it.
class ClientSession : public QObject {
    Q_OBJECT
public:
    ClientSession(qintptr socketDescriptor, quint64 id, const ModuleConfig &config, const QByteArray &accessKey,
                  QObject *parent = nullptr);
    ~ClientSession() override;

    // True when the socket was taken over; false when the descriptor was bad.
    bool isValid() const { return socket_ != nullptr; }

    // Closes the connection from the server's side (the server stops).
    void close();

signals:
    // The connection is closed and the session's module ended.
    void finished();

private:
    void onReadyRead();
    void onDisconnected();
    void end();

    QTcpSocket *socket_ = nullptr;
    std::unique_ptr<SessionState> state_;
    LineReader reader_;
    bool ended_ = false;
};

} // namespace comanda::server
