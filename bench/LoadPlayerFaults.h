#pragma once

// The faults of a load run, each placed on the run's timeline by a function
// of its own: printers failing, the database away, tablets dying
// mid-request, the server killed and started again, idle connections, slow
// clients and hostile clients. Those that judge what the server did add a
// check of their own.

#include "LoadPlayerChecks.h"
#include "LoadPlayerHostile.h"
#include "LoadPlayerPrinters.h"
#include "LoadPlayerServer.h"
#include "LoadPlayerTablet.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QTcpSocket;

namespace comanda::load {

// Runs each event once when the run passes its time (seconds).
class Timeline {
public:
    void add(double at, std::function<void()> action);
    void advance(double elapsed);

private:
    struct Event {
        double at;
        std::function<void()> action;
        bool done = false;
    };
    std::vector<Event> events_;
};

// The printers of a run: three kitchen printers and the cashier's.
struct Printers {
    PrinterListener pizzas{QStringLiteral("pizzas")};
    PrinterListener kitchen{QStringLiteral("cozinha")};
    PrinterListener bar{QStringLiteral("bar")};
    PrinterListener cashier{QStringLiteral("caixa")};

    std::vector<PrinterListener *> kitchenPrinters() { return {&pizzas, &kitchen, &bar}; }
    std::vector<PrinterListener *> all() { return {&pizzas, &kitchen, &bar, &cashier}; }
};

// What the faults act on and report to.
struct Stage {
    double duration;   // seconds; faults are placed at fractions of it
    Printers &printers;
    RestaurantDatabase &database;
    ServerProcess &server;
    RunControl &control;
    Timeline &timeline;
    std::vector<CheckResult> &checks;
};

// The faults `--faults all` stands for; `paper-out` and `cover-open` are
// named on their own.
QStringList allFaults();

// The printer faults among `faults`, each in its window of the timeline.
void schedulePrinterFaults(Stage &stage, const QStringList &faults);
// The database away for a few seconds, with its check.
void scheduleDatabaseAway(Stage &stage);
// A tablet in 25 dies mid-request, four times.
void scheduleClientKills(Stage &stage, int tablets);
// The server killed and started again.
void scheduleServerRestart(Stage &stage);

// Connections that never send a byte, from 5 % to 50 % of the run.
class IdleConnections {
public:
    explicit IdleConnections(int count);
    ~IdleConnections();
    void schedule(Stage &stage);
    // Judges them (once) and closes them.
    void finish(Stage &stage);

private:
    int count_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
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
        bool answered = false;
        double seconds = 0;
        void run(quint16 port, int intervalMs);
    };
    std::vector<Client> clients_;
    std::vector<std::thread> threads_;
    int intervalMs_;
    long servedBefore_ = 0;
};

// The hostile clients, one after the other from 8 %.
class HostileRun {
public:
    explicit HostileRun(ServerProcess &server);
    ~HostileRun();
    void schedule(Stage &stage);
    // Waits for them and adds their check.
    void finish(Stage &stage);

private:
    HostileClients clients_;
    std::thread thread_;
};

} // namespace comanda::load
