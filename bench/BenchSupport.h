#pragma once

// Shared pieces of the benchmarks: a fresh database from the project's
// scripts, a server on its own thread, a raw line echo as the floor, and
// statistics. Benchmarks report medians of several runs as ratios against a
// floor measured in the same run, never raw times alone.

#include "server/ServerThread.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QJsonValue>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace comanda::bench {

// A database file created by db/create-database in a temporary folder.
class BenchDatabase {
public:
    explicit BenchDatabase(bool demo = false);
    QString path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

// The server, listening on a free port, on a thread with its event loop.
class BenchServer {
public:
    static constexpr const char *AccessKey = "bench-access-key";
    explicit BenchServer(const QString &databasePath);
    quint16 port() const { return server_.port(); }

private:
    server::ServerThread server_;
};

// Echoes every line it receives, on a thread of its own: the floor of a
// request and its answer over loopback TCP.
class LineEcho {
public:
    LineEcho();
    ~LineEcho();
    quint16 port() const { return port_; }

private:
    QThread thread_;
    QObject *context_ = nullptr;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
};

// What a floor connection answers a line with (the line itself, for an
// echo), made for each connection on its own thread (which attaches to the
// database there when the answer needs it).
using FloorAnswer = std::function<QByteArray(const QByteArray &line)>;
using FloorAnswerMaker = std::function<FloorAnswer()>;

// The floor of a server: on 127.0.0.1, a thread per connection with plain
// blocking sockets (read and write), answering each line as `makeAnswer`
// says. A statement runs between the request and the answer, as in any
// server, so the tablet waits for it the same way.
class FloorServer {
public:
    explicit FloorServer(FloorAnswerMaker makeAnswer);
    ~FloorServer();
    FloorServer(const FloorServer &) = delete;
    FloorServer &operator=(const FloorServer &) = delete;

    quint16 port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);

    FloorAnswerMaker makeAnswer_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::vector<int> connectionFds_;
};

// A minimal line client: sends a prepared line and reads one line back.
// The floor's client, and the lean client of the server measured against it.
// A tablet at its cheapest: a blocking loopback connection that sends a
// prepared line and reads the answer line (one write, one read a call), so
// the tablets' own work takes as little as can be from the cores the
// server under test runs on.
class LineClient {
public:
    explicit LineClient(quint16 port);
    ~LineClient();
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    // The answer line with its line feed; empty when the connection failed
    // or no answer came within 30 s.
    QByteArray roundTrip(const QByteArray &line);

private:
    int fd_ = -1;
    QByteArray pending_; // bytes read past the last answer line
};

// A JSON-RPC request line (id 1) ready to send.
QByteArray requestLine(const QString &method, const QJsonValue &params);

// The whole number after `name` among the command-line arguments, else `fallback`.
int argValue(const QStringList &args, const QString &name, int fallback);

using Clock = std::chrono::steady_clock;

// Seconds taken by `iterations` calls of `body`.
double timeIt(int iterations, const std::function<void()> &body);

double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// Resident memory of this process in bytes.
qint64 residentBytes();

} // namespace comanda::bench
