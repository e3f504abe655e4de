// comanda-load: a dinner rush against the real server executable and a
// fresh database. Tablets open tables, place items with extras and
// half-and-half pizzas, send them to the kitchen, transfer tables, ask for
// checks and close them, while printers fail, the database goes away for a
// moment, tablets die mid-request and the server is killed and started
// again. Afterwards it checks the database and the printed bytes, prints a
// table of what held and exits with 1 when a check failed (2 when the run
// could not be set up). docs/load.md describes it.

#include "LoadPlayerChecks.h"
#include "LoadPlayerAdmission.h"
#include "LoadPlayerFaults.h"
#include "LoadPlayerJournal.h"
#include "LoadPlayerPrinters.h"
#include "LoadPlayerServer.h"
#include "LoadPlayerTablet.h"
#include "LoadPlayerTickets.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>

using namespace comanda;
using namespace comanda::load;

namespace {

// The defaults stand in two places: parseOptions sets each field from the command line or from the
// default given to its parser, so a changed value here has no effect on a run unless the parser's
// text changes with it.
struct Options {
    int tablets = 50;
    double duration = 60;
    int orders = -1;
    std::uint32_t seed = 1;
    int thinkMs = 20;
    QStringList faults;
    int idleConnections = 0;
    int slowClients = 0;
    int slowIntervalMs = 1000;
    bool hostileClients = false;
    bool hostileText = false;
    bool wrongKeys = false;
    QString server;
    QString workDir;
    bool keep = false;
};

Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a dinner rush against comanda-server and checks what held."));
    parser.addHelpOption();
    const QCommandLineOption tablets(QStringLiteral("tablets"), QStringLiteral("Tablet sessions, 1 to 500 (50)."),
                                     QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("Seconds of the rush (60); faults are placed along it."),
                                      QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption orders(QStringLiteral("orders"), QStringLiteral("Stop taking orders after this many (no limit)."),
                                    QStringLiteral("n"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the tablets' choices (1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption think(QStringLiteral("think-ms"), QStringLiteral("Mean pause between a tablet's calls (20)."),
                                   QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption faults(
        QStringLiteral("faults"),
        QStringLiteral("Faults to inject: all, none, or a list of printers, paper-out, cover-open, database, client-kill, "
                       "server-restart, restart-unconfirmed, never-confirms, spooler-stop (all: every one "
                       "but paper-out and cover-open)."),
        QStringLiteral("list"), QStringLiteral("all"));
    const QCommandLineOption idle(QStringLiteral("idle-connections"),
                                  QStringLiteral("Connections that connect and say nothing (0)."), QStringLiteral("n"),
                                  QStringLiteral("0"));
    const QCommandLineOption slow(QStringLiteral("slow-clients"),
                                  QStringLiteral("Clients that send a request one byte at a time (0)."), QStringLiteral("n"),
                                  QStringLiteral("0"));
    const QCommandLineOption slowInterval(QStringLiteral("slow-interval-ms"),
                                          QStringLiteral("Pause between a slow client's bytes (1000; shortened to fit the run)."),
                                          QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption hostileClients(
        QStringLiteral("hostile-clients"),
        QStringLiteral("Giant batches before and after authentication, and a client that never reads its answers."));
    const QCommandLineOption wrongKeys(QStringLiteral("wrong-keys"),
                                       QStringLiteral("A device that tries wrong keys for the whole run."));
    const QCommandLineOption hostileText(
        QStringLiteral("hostile-text"),
        QStringLiteral("Tablets type tags and printer commands into every text of their orders."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The comanda-server executable (beside this one)."),
                                    QStringLiteral("path"));
    const QCommandLineOption workDir(QStringLiteral("work-dir"),
                                     QStringLiteral("Folder for the database, settings and server log (a temporary one)."),
                                     QStringLiteral("dir"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep the temporary folder."));
    parser.addOptions({tablets, duration, orders, seed, think, faults, idle, slow, slowInterval, hostileClients, hostileText,
                       wrongKeys, server, workDir, keep});
    // Reads the arguments, and ends the program itself on --help or an unknown option. A value
    // that is no number still gets past it; toInt and its kin turn that into 0, and the bounds
    // below then apply.
    parser.process(app);

    Options options;
    // A number out of range is moved to the nearest bound: 900 tablets become 500, and 0 or a word
    // becomes 1.
    options.tablets = std::clamp(parser.value(tablets).toInt(), 1, 500);
    options.duration = std::max(4.0, parser.value(duration).toDouble());
    options.orders = parser.isSet(orders) ? parser.value(orders).toInt() : -1;
    options.seed = parser.value(seed).toUInt();
    options.thinkMs = std::max(0, parser.value(think).toInt());
    const QString faultList = parser.value(faults);
    // The words all and none count only as the whole value. Anything else is cut at the commas
    // with empty parts dropped, so "printers,,database" gives two names. The parts are kept as
    // they stand, and a space after a comma becomes part of the name.
    options.faults = faultList == QLatin1String("all") ? allFaults()
        : faultList == QLatin1String("none")           ? QStringList()
                                                       : faultList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    options.idleConnections = std::max(0, parser.value(idle).toInt());
    options.slowClients = std::max(0, parser.value(slow).toInt());
    options.slowIntervalMs = std::max(1, parser.value(slowInterval).toInt());
    options.hostileClients = parser.isSet(hostileClients);
    options.hostileText = parser.isSet(hostileText);
    options.wrongKeys = parser.isSet(wrongKeys);
    options.server = parser.isSet(server)
        ? parser.value(server)
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("comanda-server"));
    options.workDir = parser.value(workDir);
    options.keep = parser.isSet(keep);
    return options;
}

// Lifts the soft limit on open files to the hard one, since each connection needs a descriptor.
// play calls it first, before it opens a socket or starts the server, and child processes inherit
// the limit. If it cannot be raised the run goes on with the old one.
void raiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Asks once for each printing run on an empty table: a build whose printing
// is not finished says so, and the checks that need it are then reported as
// not available.
void probePrinting(quint16 port, RunControl &control)
{
    // A failure to connect or authenticate is not caught here and leaves the function; only the
    // errors of the two calls are judged.
    client::RpcClient probe;
    probe.connectTo(QStringLiteral("127.0.0.1"), port);
    probe.authenticate(control.accessKey);
    const auto available = [&](const QString &provider, const QJsonObject &params) {
        try {
            probe.call(QStringLiteral("TServerMethods1.AS_Execute"),
                       QJsonObject{{QStringLiteral("ProviderName"), provider}, {QStringLiteral("Params"), params}});
        } catch (const client::RpcError &error) {
            std::printf("probe %s: %s\n", qPrintable(provider), qPrintable(error.message));
            // Only this wording means that the build cannot print. Another error, such as a
            // refusal of the empty table, still counts as available.
            return !error.message.contains(QLatin1String("not available in this build"));
        }
        return true;
    };
    // Both answers are in control before the tablets start. collectRun copies them into the
    // record, where kitchenAvailable decides whether the journal is checked at all.
    control.kitchenAvailable = available(QStringLiteral("dsImprime"), {{QStringLiteral("p1"), 9999}});
    control.checksAvailable = available(QStringLiteral("dspResumo"),
                                        {{QStringLiteral("P1"), QStringLiteral("9999")},
                                         {QStringLiteral("P2"), 1},
                                         {QStringLiteral("P3"), 0},
                                         {QStringLiteral("P4"), 0},
                                         {QStringLiteral("P5"), QStringLiteral("0")}});
    probe.disconnect();
}

// Tablets, each on a thread of its own.
class TabletCrew {
public:
    // Gives each tablet a seed that follows from the run's: seed 1 makes 7919, 7920, 7921 and so
    // on, seed 2 starts at 15838. With at most 500 tablets, the runs of two neighbouring seeds do
    // not overlap. The sum is unsigned, so a large seed wraps round.
    TabletCrew(const Options &options, RunControl &control)
    {
        for (int i = 0; i < options.tablets; ++i)
            tablets_.push_back(std::make_unique<Tablet>(i, options.seed * 7919u + static_cast<std::uint32_t>(i), control));
    }

    // The threads hold a reference to an element of tablets_ and a pointer to the crew, so the
    // vector must not grow nor the crew move while they run. An exception out of Tablet::run would
    // end the program, as in any std::thread.
    void start()
    {
        for (auto &tablet : tablets_)
            threads_.emplace_back([&tablet, this] {
                tablet->run();
                ++finished_;
            });
    }
    bool allFinished() const { return finished_.load() == static_cast<int>(tablets_.size()); }
    // Must be called before the crew is destroyed, because a std::thread that is still joinable
    // ends the program then. Clearing the list makes a second call do nothing.
    void join()
    {
        for (std::thread &thread : threads_)
            thread.join();
        threads_.clear();
    }
    const std::vector<std::unique_ptr<Tablet>> &tablets() const { return tablets_; }

private:
    std::vector<std::unique_ptr<Tablet>> tablets_;
    std::vector<std::thread> threads_;
    std::atomic<int> finished_{0};
};

// The rush from the first order to the hard stop: faults on the timeline
// until the last call, then every fault ends and the tablets settle their
// tables. Returns the seconds it took; samples the server's peak memory.
double rush(const Options &options, Stage &stage, TabletCrew &crew, qint64 &peakRss)
{
    QElapsedTimer clock;
    clock.start();
    crew.start();
    // With faults the last call comes early, at 48 of 60 seconds, which leaves time to end them
    // and settle; without faults the rush lasts the whole duration.
    const double lastCallAt = options.faults.isEmpty() ? options.duration : 0.80 * options.duration;
    // One interval in the past, so that the first call of sample measures at once.
    qint64 lastSample = -1000;
    const auto sample = [&] {
        if (clock.elapsed() - lastSample >= 1000) {
            lastSample = clock.elapsed();
            peakRss = std::max(peakRss, stage.server.residentBytes());
        }
    };
    const auto elapsed = [&] { return static_cast<double>(clock.elapsed()) / 1000.0; };
    while (!crew.allFinished() && elapsed() < lastCallAt) {
        stage.timeline.advance(elapsed());
        sample();
        QThread::msleep(50);
    }
    // Raised before the faults are ended, so that tablets that get their printers and database
    // back settle their tables instead of opening more.
    stage.control.lastCall = true;
    endFaults(stage);
    // Counted from after endFaults, so the time that call takes is not lost to the tablets: 120
    // seconds for a run of 60, 300 for one of 600.
    const double graceEnd = elapsed() + std::max(120.0, 0.5 * options.duration);
    while (!crew.allFinished() && elapsed() < graceEnd) {
        sample();
        QThread::msleep(100);
    }
    // Must precede join, which would otherwise wait for tablets that are still trying to settle.
    stage.control.hardStop = true;
    crew.join();
    return elapsed();
}

// What the checks look at, from the tablets' ledgers, the printers and the
// database (the server stopped).
RunRecord collectRun(const TabletCrew &crew, Printers &printers, const RestaurantDatabase &database, const RunControl &control,
                     RunFigures &figures)
{
    RunRecord run;
    for (const auto &tablet : crew.tablets()) {
        const TabletLedger &ledger = tablet->ledger();
        run.rows.insert(run.rows.end(), ledger.rows.begin(), ledger.rows.end());
        run.checks.insert(run.checks.end(), ledger.checks.begin(), ledger.checks.end());
        run.crossed.insert(run.crossed.end(), ledger.crossed.begin(), ledger.crossed.end());
        run.badInputAnswered += ledger.badInputAnswered;
        run.ordersUnsettled += ledger.ordersUnsettled;
        figures.ordersCompleted += ledger.ordersCompleted;
        figures.killedRequests += ledger.killedRequests;
        figures.stats.merge(tablet->stats());
    }
    // Several groups may route to one printer; its path is then that of the last such route.
    std::map<const PrinterListener *, QString> paths;
    for (const KitchenRoute &route : printers.routes) {
        run.routes[route.station.group] = route.printer->name();
        paths[route.printer] = route.station.path;
    }
    // PrinterRecord is filled by position, so a field added or moved there must be matched here.
    // The fifth value is true when the printer is in a mode other than Healthy as the run is
    // collected.
    const auto record = [](const PrinterListener &printer, const QString &path) {
        return PrinterRecord{printer.name(),
                             path,
                             printer.printed(),
                             printer.lost(),
                             printer.mode() != PrinterMode::Healthy,
                             printer.connectionCount(),
                             printer.cutConnections(),
                             printer.confirmed(),
                             printer.statusRequests(),
                             printer.confirmationRequests()};
    };
    // The kitchen's slips repeat printed rows; the checks count the orders' copies.
    const auto kitchenRecord = [&](const PrinterListener &printer, const QString &path) {
        PrinterRecord kept = record(printer, path);
        // Pointers, so that the record's own fields are replaced. The cashier's record below keeps
        // its bytes unfiltered.
        for (QByteArray *bytes : {&kept.printed, &kept.lost, &kept.confirmed})
            *bytes = withoutSlips(*bytes);
        for (QByteArray &ticket : kept.cutTickets)
            ticket = withoutSlips(ticket);
        return kept;
    };
    for (PrinterListener *printer : printers.kitchenPrinters())
        run.kitchenPrinters.push_back(kitchenRecord(*printer, paths[printer]));
    run.cashier = record(printers.cashier, printers.cashier.path());
    run.stored = database.orderRows(QStringLiteral("K"));
    run.kitchenAvailable = control.kitchenAvailable.load();
    run.checksAvailable = control.checksAvailable.load();
    return run;
}

// Places the chosen faults on the timeline that rush then works through. The printer faults get
// the whole list and pick from it; the others are scheduled here by exact name.
void scheduleFaults(const Options &options, Stage &stage)
{
    const auto has = [&](const char *fault) { return options.faults.contains(QLatin1String(fault)); };
    schedulePrinterFaults(stage, options.faults);
    if (has("database"))
        scheduleDatabaseAway(stage);
    if (has("client-kill"))
        scheduleClientKills(stage, options.tablets);
    if (has("server-restart"))
        scheduleServerRestart(stage);
    if (has("restart-unconfirmed"))
        scheduleRestartUnconfirmed(stage);
    if (has("never-confirms"))
        scheduleNeverConfirms(stage);
    if (has("spooler-stop"))
        scheduleSpoolerStop(stage);
}

// The server's print journal, read once it has stopped.
PrintHistory readHistory(const RestaurantDatabase &database, const JournalFaults &faults)
{
    // Starts out as read, and the catch below takes that back. A journal that cannot be read thus
    // becomes a failed check, where an escaping exception would end the run with exit code 2 and
    // no report.
    PrintHistory history{true, {}, {}, faults};
    try {
        history.tickets = database.journalTickets();
    } catch (const std::exception &e) {
        history.read = false;
        history.error = QString::fromUtf8(e.what());
    }
    return history;
}

// The database's stations on the printers' routes, CAFES among the groups.
void setUpStations(RestaurantDatabase &database, const Printers &printers)
{
    database.addGroup(CoffeeGroupId, CoffeeGroup, {QStringLiteral("2007")});
    // The stations come from the same routes collectRun reads, so the server and the checks agree
    // on the printer of a group.
    std::vector<KitchenStation> stations;
    for (const KitchenRoute &route : printers.routes)
        stations.push_back(route.station);
    database.setUpStations(stations, printers.cashier.path());
}

// Sets up, plays and judges one run; returns 0 when printReport is satisfied and 1 when it is not.
// A std::exception from any step leaves here and becomes 2 in main. The order of the steps counts:
// stations before the server starts, the probe before the tablets, the server stopped before
// printers and database are read.
int play(const Options &options)
{
    raiseFileLimit();
    // Made even when a work folder is given, but not used then; it removes itself at the end
    // unless keep is set. A given work folder stays.
    QTemporaryDir temporary;
    temporary.setAutoRemove(!options.keep);
    const QString folder = options.workDir.isEmpty() ? temporary.path() : options.workDir;
    QDir().mkpath(folder);
    std::printf("work folder %s\n", qPrintable(folder));

    Printers printers;
    std::unique_ptr<SpoolerQueue> spooler;
    // Made before the stations are laid out, because whether it failed is part of what
    // layOutStations is told. Without the fault the pointer stays null, and stage carries that
    // null on.
    if (options.faults.contains(QLatin1String("spooler-stop")))
        spooler = std::make_unique<SpoolerQueue>(printers.coffee.port());
    layOutStations(printers, options.faults, spooler && spooler->failure().isEmpty());
    RestaurantDatabase database(folder);
    setUpStations(database, printers);
    ServerProcess server(options.server, folder, database.path());
    server.start();

    RunControl control;
    control.port = server.port();
    control.accessKey = QLatin1String(ServerProcess::AccessKey);
    control.thinkMs = options.thinkMs;
    control.ordersLeft = options.orders;
    control.hostileText = options.hostileText;
    probePrinting(server.port(), control);

    TabletCrew crew(options, control);
    Timeline timeline;
    std::vector<CheckResult> modeChecks;
    JournalFaults journalFaults;
    Stage stage{options.duration, printers, database, server, control, timeline, modeChecks, journalFaults, spooler.get()};
    scheduleFaults(options, stage);
    IdleConnections idle(options.idleConnections, options.tablets);
    idle.schedule(stage);
    SlowClients slow(options.slowClients, options.slowIntervalMs, options.duration);
    slow.schedule(stage);
    WrongKeyLoop wrongKeys(options.wrongKeys);
    wrongKeys.schedule(stage);
    HostileRun hostile(server);
    // Scheduled only on request, yet finish is called below in either case and has to cope with
    // clients that were not scheduled.
    if (options.hostileClients)
        hostile.schedule(stage);

    RunFigures figures;
    const double seconds = rush(options, stage, crew, figures.serverPeakRss);
    // The extra clients are finished and the last memory sample is taken while the server still
    // runs; after stop there is no process to measure.
    idle.finish(stage);
    hostile.finish(stage);
    slow.finish(stage);
    wrongKeys.finish(stage);
    figures.serverPeakRss = std::max(figures.serverPeakRss, server.residentBytes());
    server.stop();
    // The printers outlast the server, so what it sends while stopping can still be received and
    // saved.
    for (PrinterListener *printer : printers.all()) {
        printer->stop();
        printer->save(QDir(folder).filePath(QStringLiteral("printer-%1.txt").arg(printer->name())));
    }

    figures.tablets = options.tablets;
    figures.seconds = seconds;
    figures.serverRestarts = server.restarts();
    const RunRecord run = collectRun(crew, printers, database, control, figures);
    std::vector<CheckResult> checks = consistencyChecks(run);
    // The results are joined in this order: consistency, journal, then those gathered during the
    // run. readHistory belongs after server.stop(), when the journal no longer changes.
    for (const std::vector<CheckResult> &more : {journalChecks(run, readHistory(database, journalFaults)), modeChecks})
        checks.insert(checks.end(), more.begin(), more.end());
    std::printf("faults: %s\n", options.faults.isEmpty() ? "none" : qPrintable(options.faults.join(QStringLiteral(", "))));
    return printReport(figures, run, checks) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Needed before parseOptions, which hands it to the parser and takes the program's folder from
    // it to find the server.
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app);
    try {
        return play(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "comanda-load: %s\n", e.what());
        return 2;
    }
}
