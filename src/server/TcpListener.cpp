#include "TcpListener.h"

#include "server/SessionThreadPool.h"

namespace comanda::server {

TcpListener::TcpListener(SessionThreadPool &pool, QObject *parent) : QTcpServer(parent), pool_(pool)
{
}

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    pool_.startSession(socketDescriptor);
}

} // namespace comanda::server
