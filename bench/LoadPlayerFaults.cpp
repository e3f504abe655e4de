/*
 * Breaks the parts of a load run on purpose, at moments given as fractions of its duration, and
 * records what came of it. The schedule functions mostly queue lambdas; the work happens later
 * inside Timeline::advance, on the thread that calls it. Those lambdas refer to the Stage and its
 * printers, which must outlive the timeline's use. layOutStations has to fill the routes first,
 * because the kitchen printers are found through them. Outcomes go to the stage's checks or its
 * journalFaults, and endFaults and HostileRun::finish close whatever is still open.
 */
#include "LoadPlayerFaults.h"

#include "RpcClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace comanda::load {

void Timeline::add(double at, std::function<void()> action)
{
    events_.push_back({at, std::move(action)});
}

void Timeline::advance(double elapsed)
{
    // Events run in the order they were added, not by time, so when one call passes both ends of a
    // window its start must have been added first. An action runs on the caller's thread and
    // delays the rest. It must not add events, since growing the vector would invalidate this
    // loop.
    for (Event &event : events_) {
        if (!event.done && elapsed >= event.at) {
            // Marked before the action runs, so an action that throws is not repeated by the next
            // call.
            event.done = true;
            event.action();
        }
    }
}

QStringList allFaults()
{
    return {QStringLiteral("printers"),
            QStringLiteral("database"),
            QStringLiteral("client-kill"),
            QStringLiteral("server-restart"),
            QStringLiteral("restart-unconfirmed"),
            QStringLiteral("never-confirms"),
            QStringLiteral("spooler-stop")};
}

std::vector<PrinterListener *> Printers::kitchenPrinters() const
{
    // Several routes can share a printer: in the reduced layout five routes give three printers,
    // in order of first use.
    std::vector<PrinterListener *> used;
    for (const KitchenRoute &route : routes)
        if (std::find(used.begin(), used.end(), route.printer) == used.end())
            used.push_back(route.printer);
    return used;
}

std::vector<PrinterListener *> Printers::all()
{
    std::vector<PrinterListener *> printers = kitchenPrinters();
    printers.push_back(&cashier);
    return printers;
}

void layOutStations(Printers &p, const QStringList &faults, bool spoolerRuns)
{
    const bool silentDesserts = faults.contains(QLatin1String("never-confirms"));
    const bool spooledCoffee = spoolerRuns && faults.contains(QLatin1String("spooler-stop"));
    PrinterListener &desserts = silentDesserts ? p.desserts : p.kitchen;
    PrinterListener &coffee = spooledCoffee ? p.coffee : p.bar;
    // The station gets the queue's name as its path, while its route still points at the coffee
    // printer, where the tickets end up.
    const QString coffeePath = spooledCoffee ? QLatin1String(SpoolerQueue::Name) : coffee.path();
    p.routes = {{{QStringLiteral("PIZZAS"), p.pizzas.path(), false}, &p.pizzas},
                {{QStringLiteral("PRATOS"), p.kitchen.path(), false}, &p.kitchen},
                {{QStringLiteral("SOBREMESAS"), desserts.path(), false}, &desserts},
                {{QStringLiteral("BEBIDAS"), p.bar.path(), true}, &p.bar},
                {{CoffeeGroup, coffeePath, !spooledCoffee}, &coffee}};
}

namespace {

// A printer in a fault from one fraction of the run to another, healthy
// again before the next.
struct PrinterFault {
    QString name; // the name --faults takes
    PrinterListener *printer;
    PrinterMode mode;
    double from;
    double to;
};

// What a new session's first call gets: empty when it is served, else the
// error's text.
QString freshSessionAnswer(const RunControl &control)
{
    client::RpcClient client;
    try {
        client.connectTo(QStringLiteral("127.0.0.1"), control.port);
        client.authenticate(control.accessKey);
        client.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{QStringLiteral("x")});
    } catch (const client::RpcError &error) {
        // An error without text still gives a non-empty answer, because callers read an empty
        // string as served.
        return error.message.isEmpty() ? QStringLiteral("error %1").arg(error.code) : error.message;
    }
    return QString();
}

} // namespace

void schedulePrinterFaults(Stage &stage, const QStringList &faults)
{
    Printers &p = stage.printers;
    // Names are matched literally against the requested faults, and one name may open several
    // windows. In a run of 100 s, pizzas refuses from 10 s to 18 s. Windows of the same printer
    // must not overlap, since the end of one sets it healthy.
    const std::vector<PrinterFault> windows{
        {QStringLiteral("printers"), &p.pizzas, PrinterMode::Refusing, 0.10, 0.18},
        {QStringLiteral("printers"), &p.bar, PrinterMode::Stalled, 0.20, 0.28},
        {QStringLiteral("printers"), &p.kitchen, PrinterMode::Dropping, 0.30, 0.38},
        {QStringLiteral("paper-out"), &p.pizzas, PrinterMode::PaperOut, 0.60, 0.68},
        {QStringLiteral("cover-open"), &p.bar, PrinterMode::CoverOpen, 0.70, 0.78},
    };
    const double d = stage.duration;
    for (const PrinterFault &fault : windows) {
        if (!faults.contains(fault.name))
            continue;
        // The pointer and the mode are copied into the lambdas because the table is gone by the
        // time they run.
        PrinterListener *printer = fault.printer;
        stage.timeline.add(fault.from * d, [printer, mode = fault.mode] { printer->setMode(mode); });
        stage.timeline.add(fault.to * d, [printer] { printer->setMode(PrinterMode::Healthy); });
    }
}

// The embedded engine shares one open database among the attachments of a
// process, so moving the file is felt by a server without attachments: it
// is stopped, the file moved away and the server started again; every
// tablet reconnects and its calls fail until the file is back.
void scheduleDatabaseAway(Stage &stage)
{
    const double d = stage.duration;
    // Six percent of the run, at most 4 s: a 50 s run gives 3 s, a 100 s run gives 4 s.
    const double away = std::min(4.0, 0.06 * d);
    // Shared by both events, which run after this function has returned: the first stores its
    // answer for the second to judge.
    auto refused = std::make_shared<QString>();
    stage.timeline.add(0.42 * d, [&stage, refused] {
        stage.server.kill();
        stage.database.makeUnreachable();
        stage.server.start();
        *refused = freshSessionAnswer(stage.control);
    });
    stage.timeline.add(0.42 * d + away, [&stage, refused] {
        stage.database.makeReachable();
        const QString answer = freshSessionAnswer(stage.control);
        // Both halves are needed: an error while the file was away and none once it is back.
        const bool held = !refused->isEmpty() && answer.isEmpty();
        stage.checks.push_back({QStringLiteral("database away: new sessions refused with its error, served once it is back"),
                                held ? CheckResult::Held : CheckResult::Failed,
                                QStringLiteral("while away: %1; once back: %2")
                                    .arg(refused->isEmpty() ? QStringLiteral("served (not refused)") : *refused,
                                         answer.isEmpty() ? QStringLiteral("served") : answer)});
    });
}

void scheduleClientKills(Stage &stage, int tablets)
{
    // Integer division with a floor of one: 60 tablets add 2 each time, 8 in all, and 10 tablets
    // add 1. Adding keeps any count still standing from an earlier event.
    for (double at : {0.15, 0.35, 0.50, 0.65})
        stage.timeline.add(at * stage.duration, [&stage, tablets] { stage.control.killRequests += std::max(1, tablets / 25); });
}

void scheduleServerRestart(Stage &stage)
{
    stage.timeline.add(0.55 * stage.duration, [&stage] {
        stage.server.kill();
        // The pause holds up the thread that advances the timeline, so events falling due
        // meanwhile run late.
        QThread::msleep(500);
        stage.server.start();
    });
}

// Kitchen printers that can hold their confirmations: those that answer,
// reached over the network.
std::vector<PrinterListener *> answeringPrinters(const Stage &stage)
{
    std::vector<PrinterListener *> printers;
    // These two are among the routes only when never-confirms or spooler-stop gave them a station.
    for (PrinterListener *printer : stage.printers.kitchenPrinters())
        if (printer != &stage.printers.desserts && printer != &stage.printers.coffee)
            printers.push_back(printer);
    return printers;
}

// The printers hold their confirmations for a few seconds (shorter than
// the server's wait for them), and the server is killed while it waits.
void scheduleRestartUnconfirmed(Stage &stage)
{
    const double at = 0.47 * stage.duration;
    // Five percent of the run, at most 3 s: a 40 s run holds for 2 s.
    const double hold = std::min(3.0, 0.05 * stage.duration);
    stage.timeline.add(at, [&stage] {
        for (PrinterListener *printer : answeringPrinters(stage))
            printer->setHoldsConfirmations(true);
    });
    stage.timeline.add(at + hold, [&stage] {
        JournalFaults &faults = stage.journalFaults;
        for (PrinterListener *printer : answeringPrinters(stage)) {
            // Read before the kill, while the tickets are still waiting for their confirmation.
            const std::vector<QByteArray> awaiting = printer->awaitingConfirmation();
            faults.unconfirmedAtKill.insert(faults.unconfirmedAtKill.end(), awaiting.begin(), awaiting.end());
        }
        stage.server.kill();
        faults.restartPlayed = true;
        // Lifted only after the kill, so the old server cannot receive the held confirmations, and
        // before the start, so the new one meets printers that answer.
        for (PrinterListener *printer : answeringPrinters(stage))
            printer->setHoldsConfirmations(false);
        stage.server.start();
    });
}

void scheduleNeverConfirms(Stage &stage)
{
    // Takes effect at once rather than through the timeline, and endFaults does not undo it.
    stage.printers.desserts.setAnswersStatus(false);
    stage.journalFaults.silentPrinter = stage.printers.desserts.name();
}

void scheduleSpoolerStop(Stage &stage)
{
    JournalFaults &faults = stage.journalFaults;
    if (!stage.spooler || !stage.spooler->failure().isEmpty()) {
        faults.spooler = JournalFaults::Spooler::Skipped;
        faults.spoolerNotes << (stage.spooler ? stage.spooler->failure() : QStringLiteral("no spooler"));
        std::printf("spooler-stop skipped: %s\n", qPrintable(faults.spoolerNotes.join(QStringLiteral("; "))));
        return;
    }
    // Set when the fault is scheduled, not when the queue stops. endFaults relies on it to know
    // that the spooler pointer is not null.
    faults.spooler = JournalFaults::Spooler::Played;
    faults.spoolerPrinter = stage.printers.coffee.name();
    stage.timeline.add(0.25 * stage.duration, [&stage] {
        if (!stage.spooler->stop(QStringLiteral("Sem papel")))
            stage.journalFaults.spoolerNotes << QStringLiteral("cupsdisable failed");
    });
    stage.timeline.add(0.33 * stage.duration, [&stage] {
        if (!stage.spooler->enable())
            stage.journalFaults.spoolerNotes << QStringLiteral("cupsenable failed");
    });
}

void endFaults(Stage &stage)
{
    // The run may end inside a window, with the event that closes it never reached, so the state
    // is restored here whatever was played.
    for (PrinterListener *printer : stage.printers.kitchenPrinters()) {
        printer->setMode(PrinterMode::Healthy);
        printer->setHoldsConfirmations(false);
    }
    if (stage.journalFaults.spooler == JournalFaults::Spooler::Played && !stage.spooler->enable())
        stage.journalFaults.spoolerNotes << QStringLiteral("cupsenable failed at the last call");
    stage.database.ensureReachable();
}

HostileRun::HostileRun(ServerProcess &server) : clients_{[&server] { return server.residentBytes(); }, {}} {}

HostileRun::~HostileRun()
{
    // Destroying a std::thread that is still joinable terminates the program, so a run left
    // without finish() waits here.
    if (thread_.joinable())
        thread_.join();
}

void HostileRun::schedule(Stage &stage)
{
    // The clients get a thread of their own so that the timeline goes on while they run. It uses
    // both this object and the stage, which must live until the join.
    stage.timeline.add(0.08 * stage.duration,
                       [this, &stage] { thread_ = std::thread([this, &stage] { clients_.run(stage.control); }); });
}

void HostileRun::finish(Stage &stage)
{
    // Nothing is added when the start event was never reached or the thread was already joined, so
    // a second call does not repeat the check.
    if (!thread_.joinable())
        return;
    // The result is read only after the join, when the thread can no longer be writing it.
    thread_.join();
    stage.checks.push_back(clients_.result);
}

} // namespace comanda::load
