/*
 * Creates and destroys the container through run(), so both happen on its thread, and keeps its
 * port.
 */
#include "server/ServerThread.h"

namespace comanda::server {

ServerThread::ServerThread(const ServerOptions &options)
{
    run([&] {
        container_ = std::make_unique<TServerContainer1>(options);
        port_ = container_->port();
    });
}

ServerThread::~ServerThread()
{
    run([this] { container_.reset(); });
}

} // namespace comanda::server
