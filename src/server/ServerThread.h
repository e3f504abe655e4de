#pragma once

#include "server/EventLoopThread.h"
#include "server/TServerContainer1.h"

#include <functional>
#include <memory>

namespace comanda::server {

// A server container run on a thread of its own, with that thread's event
// loop, for programs that embed the server beside work of their own (the
// tests and the benchmarks). The container is created and destroyed on its
// thread.
class ServerThread {
public:
    // Starts the thread and the container on it; raises comanda::Error when
    // the container cannot be created (a port that cannot be bound).
    explicit ServerThread(const ServerOptions &options);
    ~ServerThread();

    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    quint16 port() const { return port_; }
    TServerContainer1 &container() { return *container_; }

    // Runs a function on the server's thread and waits for it; what it
    // throws is thrown here.
    void run(const std::function<void()> &function) { thread_.call(function); }

private:
    EventLoopThread thread_{"comanda-server"};
    std::unique_ptr<TServerContainer1> container_; // lives on thread_
    quint16 port_ = 0;
};

} // namespace comanda::server
