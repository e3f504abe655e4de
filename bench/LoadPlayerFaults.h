#pragma once

// The faults of a load run, each placed on the run's timeline by a function
// of its own: printers failing, the database away, tablets dying
// mid-request, the server killed and started again, and hostile clients
// (the admission attack is LoadPlayerAdmission's). Those that judge what the server did add a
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
