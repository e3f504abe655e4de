#include "TcpListener.h"

#include "server/SessionThreadPool.h"

namespace comanda::server {

TcpListener::TcpListener(SessionThreadPool &pool, QObject *parent) : QTcpServer(parent), pool_(pool)
{
    // Connections the system completes before they are accepted: a burst
    // past the usual 50 would have its handshakes dropped and tried again
    // only a second or more later, the real tablets' among them, while the
    // listener could have admitted or refused them all at once.
    setListenBacklogSize(ListenBacklog);
}

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    pool_.startSession(socketDescriptor);
}

} // namespace comanda::server
