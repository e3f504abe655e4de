#pragma once

#include <QTcpServer>

namespace comanda::server {

class SessionThreadPool;

// Accepts tablet connections on one address and hands each to the pool,
// which serves it on a thread of its own.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int ListenBacklog = 1024;

    TcpListener(SessionThreadPool &pool, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    SessionThreadPool &pool_;
};

} // namespace comanda::server
