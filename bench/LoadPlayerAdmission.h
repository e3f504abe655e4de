#pragma once

// The admission attack of a load run: what an untrusted device on the
// restaurant's network can throw at the server beside the tablets. Each
// attacker speaks from a loopback address of its own (the tablets use
// 127.0.0.1), so the server tells them apart as it would tell devices
// apart: idle connections by the thousand, clients that drip a request a
// byte at a time, and a loop of wrong keys. Each judges what the server did
// in a check of its own.

#include "LoadPlayerFaults.h"

#include <QByteArray>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace comanda::load {

// A plain non-blocking connection from `from` (an address of 127.0.0.0/8).
class RawConnection {
public:
    RawConnection(quint16 port, const char *from);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // Sends all of `bytes` within a second; false when it could not.
    bool send(const QByteArray &bytes);
    // Reads what has arrived, waiting up to `waitMs` for something; true
    // once the server has closed the connection (or it never opened).
    bool poll(int waitMs = 0);
    const QByteArray &received() const { return received_; }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    QByteArray received_;
    bool closed_ = false;
};

// How the server ended an unauthenticated connection, from what it sent.
enum class Ending { Open, Answered, Deadline, MadeRoom, Busy, WrongKeys, Silent };
Ending endingOf(const RawConnection &connection);

// Connections that never send a byte, opened at 5 % of the run and judged
// at 50 %.
class IdleConnections {
public:
    // `tablets`: the tablets' sessions, which the server holds besides.
    IdleConnections(int count, int tablets) : count_(count), tablets_(tablets) {}
    void schedule(Stage &stage);
    // Judges them (once) and closes them.
    void finish(Stage &stage);

private:
    int count_;
    int tablets_;
    std::vector<std::unique_ptr<RawConnection>> connections_;
    long servedBefore_ = 0;
    qint64 rssBefore_ = 0;
    qint64 rssWith_ = 0;
};

// Clients that send a request a byte at a time, started at 2 %.
class SlowClients {
public:
    SlowClients(int count, int intervalMs, double duration);
    ~SlowClients();
    void schedule(Stage &stage);
    // Waits for them and judges them.
    void finish(Stage &stage);

private:
    struct Client {
        Ending ending = Ending::Open;
        double seconds = 0;
        void run(quint16 port, int intervalMs);
    };
    std::vector<Client> clients_;
    std::vector<std::thread> threads_;
    int intervalMs_;
    long servedBefore_ = 0;
};

// A device that tries wrong keys for the whole run, from 2 % to the end.
class WrongKeyLoop {
public:
    explicit WrongKeyLoop(bool enabled) : enabled_(enabled) {}
    ~WrongKeyLoop();
    void schedule(Stage &stage);
    // Stops it and judges it, with the server's log.
    void finish(Stage &stage);

private:
    void run(quint16 port);

    bool enabled_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    double seconds_ = 0;
    long servedBefore_ = 0;
    // Written by the loop's thread, read after it is joined.
    int connections_ = 0;
    int attempts_ = 0; // wrong keys answered
    int mostOnOneConnection_ = 0;
    int closedAfterThree_ = 0; // "too many wrong keys"
    int closedWaiting_ = 0; // the deadline came during the address's pause
};

} // namespace comanda::load
