#pragma once

// The faults of a load run, each placed on the run's timeline by a function
// of its own: printers failing, the database away, tablets dying
// mid-request, the server killed and started again, and hostile clients
// (the admission attack is LoadPlayerAdmission's). Those that judge what the server did add a
// check of their own.

#include "LoadPlayerChecks.h"
#include "LoadPlayerHostile.h"
#include "LoadPlayerJournal.h"
#include "LoadPlayerPrinters.h"
#include "LoadPlayerServer.h"
#include "LoadPlayerSpooler.h"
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

// A kitchen station of the run and the printer that receives its tickets
// (through the spooler for the spooler's station).
struct KitchenRoute {
    KitchenStation station;
    PrinterListener *printer;
};

// The printers of a run: the kitchen printers and the cashier's. The
// desserts' printer and the coffee station's (behind the spooler's queue)
// print only in the faults that need a printer of their own.
struct Printers {
    PrinterListener pizzas{QStringLiteral("pizzas")};
    PrinterListener kitchen{QStringLiteral("cozinha")};
    PrinterListener bar{QStringLiteral("bar")};
    PrinterListener desserts{QStringLiteral("sobremesas")};
    PrinterListener coffee{QStringLiteral("cafe")};
    PrinterListener cashier{QStringLiteral("caixa")};
    std::vector<KitchenRoute> routes; // layOutStations()

    // The printers the routes use, each once.
    std::vector<PrinterListener *> kitchenPrinters() const;
    std::vector<PrinterListener *> all();
};

// The group of the coffee station (Café Expresso moved into it).
inline constexpr int CoffeeGroupId = 6;
inline const QString CoffeeGroup = QStringLiteral("CAFES");

// Lays out the kitchen stations: PIZZAS on pizzas, PRATOS and SOBREMESAS
// on cozinha, BEBIDAS and CAFES on bar (reduced layout). With
// `never-confirms` SOBREMESAS prints on a printer of its own that never
// answers; with `spooler-stop` and a spooler running, CAFES on the
// spooler's queue.
void layOutStations(Printers &printers, const QStringList &faults, bool spoolerRuns);

// What the faults act on and report to.
struct Stage {
    double duration; // seconds; faults are placed at fractions of it
    Printers &printers;
    RestaurantDatabase &database;
    ServerProcess &server;
    RunControl &control;
    Timeline &timeline;
    std::vector<CheckResult> &checks;
    JournalFaults &journalFaults;
    SpoolerQueue *spooler; // none without spooler-stop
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
// The server killed while its kitchen printers hold their print
// confirmations, then started again.
void scheduleRestartUnconfirmed(Stage &stage);
// The desserts' printer never answers a status request or confirmation.
void scheduleNeverConfirms(Stage &stage);
// The spooler's queue stopped for a while, or the fault skipped when the
// spooler does not run.
void scheduleSpoolerStop(Stage &stage);
// Every fault over: printers healthy and answering, the queue enabled.
void endFaults(Stage &stage);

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
