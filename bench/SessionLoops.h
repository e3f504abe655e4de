#pragma once

// Many tablets calling in a loop at once, and the floor they are measured
// against: a server that gives every connection a thread of its own (as the
// real one does) and does nothing but echo each line back, running the
// advance-payment statement through Firebird's own client API for the lines
// that ask for it.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace comanda::bench {

struct LoopRun {
    std::vector<double> latenciesMs;   // every call of every session
    std::vector<double> firstCallMs;   // connect, authenticate, first call
    int errors = 0;
    double seconds = 0;                // the loops only
    // The whole process's CPU time and context switches during the loops
    // (the tablets' own included).
    double cpuSeconds = 0;
    long contextSwitches = 0;
};

// What each simulated tablet sends: `setup` lines once (authentication),
// then `calls` alternating between `lines`, all tablets starting at once.
struct LoopPlan {
    quint16 port = 0;
    int sessions = 200;
    int calls = 100;
    std::vector<QByteArray> setup;
    std::vector<QByteArray> lines;
};

// Runs the plan: an answer that is missing or carries "error" counts as an
// error.
LoopRun runSessionLoops(const LoopPlan &plan);

// The floor server on 127.0.0.1: a thread per connection, plain blocking
// sockets; a line containing "ValorAdiantamento" also runs the statement in
// the connection's own attachment and read-only read-committed transaction.
class SessionFloorServer {
public:
    explicit SessionFloorServer(QString databasePath);
    ~SessionFloorServer();
    SessionFloorServer(const SessionFloorServer &) = delete;
    SessionFloorServer &operator=(const SessionFloorServer &) = delete;

    quint16 port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);

    QString databasePath_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::vector<int> connectionFds_;
};

} // namespace comanda::bench
