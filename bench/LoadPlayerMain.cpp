// comanda-load: a dinner rush against the real server executable and a
// fresh database. Tablets open tables, place items with extras and
// half-and-half pizzas, send them to the kitchen, transfer tables, ask for
// checks and close them, while printers fail, the database goes away for a
// moment, tablets die mid-request and the server is killed and started
// again. Afterwards it checks the database and the printed bytes, prints a
// table of what held and exits with 1 when a check failed (2 when the run
// could not be set up). docs/load.md describes it.

#include "LoadPlayerChecks.h"
#include "LoadPlayerHostile.h"
#include "LoadPlayerPrinters.h"
#include "LoadPlayerServer.h"
#include "LoadPlayerTablet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>

using namespace comanda;
using namespace comanda::load;

namespace {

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
    QString server;
    QString workDir;
    bool keep = false;
};

Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a dinner rush against comanda-server and checks what held."));
    parser.addHelpOption();
    const QCommandLineOption tablets(QStringLiteral("tablets"), QStringLiteral("Tablet sessions, 1 to 500 (50)."), QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Seconds of the rush (60); faults are placed along it."), QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption orders(QStringLiteral("orders"), QStringLiteral("Stop taking orders after this many (no limit)."), QStringLiteral("n"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the tablets' choices (1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption think(QStringLiteral("think-ms"), QStringLiteral("Mean pause between a tablet's calls (20)."), QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption faults(QStringLiteral("faults"),
                                    QStringLiteral("Faults to inject: all, none, or a list of printers, database, client-kill, server-restart (all)."),
                                    QStringLiteral("list"), QStringLiteral("all"));
    const QCommandLineOption idle(QStringLiteral("idle-connections"), QStringLiteral("Connections that connect and say nothing (0)."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption slow(QStringLiteral("slow-clients"), QStringLiteral("Clients that send a request one byte at a time (0)."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption slowInterval(QStringLiteral("slow-interval-ms"), QStringLiteral("Pause between a slow client's bytes (1000; shortened to fit the run)."), QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption hostileClients(QStringLiteral("hostile-clients"),
                                            QStringLiteral("Giant batches before and after authentication, and a client that never reads its answers."));
    const QCommandLineOption hostileText(QStringLiteral("hostile-text"),
                                         QStringLiteral("Tablets type tags and printer commands into every text of their orders."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The comanda-server executable (beside this one)."), QStringLiteral("path"));
    const QCommandLineOption workDir(QStringLiteral("work-dir"), QStringLiteral("Folder for the database, settings and server log (a temporary one)."), QStringLiteral("dir"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep the temporary folder."));
    parser.addOptions({tablets, duration, orders, seed, think, faults, idle, slow, slowInterval, hostileClients, hostileText, server,
                       workDir, keep});
    parser.process(app);

    Options options;
    options.tablets = std::clamp(parser.value(tablets).toInt(), 1, 500);
    options.duration = std::max(4.0, parser.value(duration).toDouble());
    options.orders = parser.isSet(orders) ? parser.value(orders).toInt() : -1;
    options.seed = parser.value(seed).toUInt();
    options.thinkMs = std::max(0, parser.value(think).toInt());
    const QString faultList = parser.value(faults);
    options.faults = faultList == QLatin1String("all")
                         ? QStringList{QStringLiteral("printers"), QStringLiteral("database"), QStringLiteral("client-kill"), QStringLiteral("server-restart")}
                     : faultList == QLatin1String("none") ? QStringList() : faultList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    options.idleConnections = std::max(0, parser.value(idle).toInt());
    options.slowClients = std::max(0, parser.value(slow).toInt());
    options.slowIntervalMs = std::max(1, parser.value(slowInterval).toInt());
    options.hostileClients = parser.isSet(hostileClients);
    options.hostileText = parser.isSet(hostileText);
    options.server = parser.isSet(server) ? parser.value(server)
                                          : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("comanda-server"));
    options.workDir = parser.value(workDir);
    options.keep = parser.isSet(keep);
    return options;
}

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
    client::RpcClient probe;
    probe.connectTo(QStringLiteral("127.0.0.1"), port);
    probe.authenticate(control.accessKey);
    const auto available = [&](const QString &provider, const QJsonObject &params) {
        try {
            probe.call(QStringLiteral("TServerMethods1.AS_Execute"),
                       QJsonObject{{QStringLiteral("ProviderName"), provider}, {QStringLiteral("Params"), params}});
        } catch (const client::RpcError &error) {
            std::printf("probe %s: %s\n", qPrintable(provider), qPrintable(error.message));
            return !error.message.contains(QLatin1String("not available in this build"));
        }
        return true;
    };
    control.kitchenAvailable = available(QStringLiteral("dsImprime"), {{QStringLiteral("p1"), 9999}});
    control.checksAvailable = available(QStringLiteral("dspResumo"), {{QStringLiteral("P1"), QStringLiteral("9999")}, {QStringLiteral("P2"), 1},
                                                                      {QStringLiteral("P3"), 0}, {QStringLiteral("P4"), 0},
                                                                      {QStringLiteral("P5"), QStringLiteral("0")}});
    probe.disconnect();
}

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
        return error.message.isEmpty() ? QStringLiteral("error %1").arg(error.code) : error.message;
    }
    return QString();
}

// A client that sends one request a byte at a time and reads its answer.
struct SlowClient {
    bool answered = false;
    double seconds = 0;

    void run(quint16 port, int intervalMs)
    {
        const QByteArray line = R"({"jsonrpc":"2.0","id":7,"method":"TServerMethods1.EchoString","params":["slow"]})" "\n";
        QElapsedTimer timer;
        timer.start();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return;
        for (char byte : line) {
            socket.write(&byte, 1);
            socket.waitForBytesWritten(1000);
            QThread::msleep(static_cast<unsigned long>(intervalMs));
        }
        while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
        }
        // Not authenticated: the answer is the refusal, with the request's id.
        answered = socket.canReadLine() && socket.readLine().contains("\"id\":7");
        seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    }
};

// Runs `event` once when the run passes `at` seconds.
struct Timeline {
    struct Event {
        double at;
        std::function<void()> action;
        bool done = false;
    };
    std::vector<Event> events;

    void add(double at, std::function<void()> action) { events.push_back({at, std::move(action)}); }
    void advance(double elapsed)
    {
        for (Event &event : events) {
            if (!event.done && elapsed >= event.at) {
                event.done = true;
                event.action();
            }
        }
    }
};

int play(const Options &options)
{
    raiseFileLimit();
    QTemporaryDir temporary;
    temporary.setAutoRemove(!options.keep);
    const QString folder = options.workDir.isEmpty() ? temporary.path() : options.workDir;
    QDir().mkpath(folder);
    std::printf("work folder %s\n", qPrintable(folder));

    PrinterListener pizzas(QStringLiteral("pizzas")), kitchen(QStringLiteral("cozinha")), bar(QStringLiteral("bar")),
        cashier(QStringLiteral("caixa"));
    RestaurantDatabase database(folder);
    database.setUpStations({{QStringLiteral("PIZZAS"), pizzas.path(), false},
                            {QStringLiteral("PRATOS"), kitchen.path(), false},
                            {QStringLiteral("SOBREMESAS"), kitchen.path(), false},
                            {QStringLiteral("BEBIDAS"), bar.path(), true}},
                           cashier.path());
    ServerProcess server(options.server, folder, database.path());
    server.start();

    RunControl control;
    control.port = server.port();
    control.accessKey = QLatin1String(ServerProcess::AccessKey);
    control.thinkMs = options.thinkMs;
    control.ordersLeft = options.orders;
    control.hostileText = options.hostileText;
    probePrinting(server.port(), control);

    std::vector<std::unique_ptr<Tablet>> tablets;
    std::vector<std::thread> threads;
    for (int i = 0; i < options.tablets; ++i)
        tablets.push_back(std::make_unique<Tablet>(i, options.seed * 7919u + static_cast<std::uint32_t>(i), control));

    const double d = options.duration;
    const auto has = [&](const char *fault) { return options.faults.contains(QLatin1String(fault)); };
    Timeline timeline;
    std::vector<CheckResult> modeChecks;
    qint64 peakRss = 0;

    // Printers that fail one after the other, each healthy again before the next.
    if (has("printers")) {
        timeline.add(0.10 * d, [&] { pizzas.setMode(PrinterMode::Refusing); });
        timeline.add(0.18 * d, [&] { pizzas.setMode(PrinterMode::Healthy); });
        timeline.add(0.20 * d, [&] { bar.setMode(PrinterMode::Stalled); });
        timeline.add(0.28 * d, [&] { bar.setMode(PrinterMode::Healthy); });
        timeline.add(0.30 * d, [&] { kitchen.setMode(PrinterMode::Dropping); });
        timeline.add(0.38 * d, [&] { kitchen.setMode(PrinterMode::Healthy); });
    }
    // The database away for a few seconds. The embedded engine shares one
    // open database among the attachments of a process, so moving the file
    // is felt by a server without attachments: it is stopped, the file moved
    // away and the server started again; every tablet reconnects and its
    // calls fail until the file is back.
    if (has("database")) {
        const double away = std::min(4.0, 0.06 * d);
        auto refused = std::make_shared<QString>();
        timeline.add(0.42 * d, [&, refused] {
            server.kill();
            database.makeUnreachable();
            server.start();
            *refused = freshSessionAnswer(control);
        });
        timeline.add(0.42 * d + away, [&, refused] {
            database.makeReachable();
            const QString answer = freshSessionAnswer(control);
            const bool held = !refused->isEmpty() && answer.isEmpty();
            modeChecks.push_back({QStringLiteral("database away: new sessions refused with its error, served once it is back"),
                                  held ? CheckResult::Held : CheckResult::Failed,
                                  QStringLiteral("while away: %1; once back: %2")
                                      .arg(refused->isEmpty() ? QStringLiteral("served (not refused)") : *refused,
                                           answer.isEmpty() ? QStringLiteral("served") : answer)});
        });
    }
    if (has("client-kill")) {
        for (double at : {0.15, 0.35, 0.50, 0.65})
            timeline.add(at * d, [&] { control.killRequests += std::max(1, options.tablets / 25); });
    }
    if (has("server-restart")) {
        timeline.add(0.55 * d, [&] {
            server.kill();
            QThread::msleep(500);
            server.start();
        });
    }
    // Idle connections from 5 % to 50 % of the run (before the restart).
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    long servedBeforeIdle = 0;
    qint64 rssBeforeIdle = 0, rssWithIdle = 0;
    std::function<void()> finishIdle;
    if (options.idleConnections > 0) {
        timeline.add(0.05 * d, [&] {
            rssBeforeIdle = server.residentBytes();
            for (int i = 0; i < options.idleConnections; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QStringLiteral("127.0.0.1"), server.port());
                idle.push_back(std::move(socket));
            }
            for (auto &socket : idle)
                socket->waitForConnected(5000);
            servedBeforeIdle = control.successfulCalls.load();
        });
        timeline.add(0.05 * d + std::min(3.0, 0.04 * d), [&] { rssWithIdle = server.residentBytes(); });
        timeline.add(0.50 * d, [&] { finishIdle(); });
    }
    finishIdle = [&] {
        if (idle.empty())
            return;
        {
            int connected = 0;
            for (auto &socket : idle)
                connected += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
            const long served = control.successfulCalls.load() - servedBeforeIdle;
            const double perConnection = static_cast<double>(std::max<qint64>(0, rssWithIdle - rssBeforeIdle)) / options.idleConnections;
            CheckResult check{QStringLiteral("%1 idle connections: others served, memory bounded").arg(options.idleConnections),
                              CheckResult::Held,
                              QStringLiteral("%1 still connected, %2 calls served meanwhile, server RSS %3 -> %4 MiB (%5 KiB per connection)")
                                  .arg(connected).arg(served).arg(rssBeforeIdle >> 20).arg(rssWithIdle >> 20)
                                  .arg(perConnection / 1024.0, 0, 'f', 1)};
            if (connected < options.idleConnections || served == 0 || perConnection > 1024.0 * 1024.0)
                check.state = CheckResult::Failed;
            modeChecks.push_back(check);
            idle.clear();
        }
    };
    // Slow clients, done before the restart.
    std::vector<SlowClient> slow(static_cast<size_t>(options.slowClients));
    std::vector<std::thread> slowThreads;
    long servedBeforeSlow = 0;
    const int slowInterval = std::min(options.slowIntervalMs, static_cast<int>(0.45 * d * 1000.0 / 90.0));
    if (options.slowClients > 0) {
        timeline.add(0.02 * d, [&] {
            servedBeforeSlow = control.successfulCalls.load();
            for (SlowClient &client : slow)
                slowThreads.emplace_back([&client, &server, slowInterval] { client.run(server.port(), slowInterval); });
        });
    }

    // Hostile clients, done before the restart.
    HostileClients hostile{[&server] { return server.residentBytes(); }, {}};
    std::thread hostileThread;
    if (options.hostileClients)
        timeline.add(0.08 * d, [&] { hostileThread = std::thread([&] { hostile.run(control); }); });

    QElapsedTimer clock;
    clock.start();
    std::atomic<int> finished{0};
    for (auto &tablet : tablets)
        threads.emplace_back([&tablet, &finished] {
            tablet->run();
            ++finished;
        });
    const int count = static_cast<int>(threads.size());
    const double lastCallAt = options.faults.isEmpty() ? d : 0.80 * d;
    qint64 lastSample = -1000;
    const auto sample = [&] {
        if (clock.elapsed() - lastSample >= 1000) {
            lastSample = clock.elapsed();
            peakRss = std::max(peakRss, server.residentBytes());
        }
    };
    const auto elapsed = [&] { return static_cast<double>(clock.elapsed()) / 1000.0; };
    while (finished.load() < count && elapsed() < lastCallAt) {
        timeline.advance(elapsed());
        sample();
        QThread::msleep(50);
    }
    // Last call: no new orders; every fault ends; tablets settle their tables.
    control.lastCall = true;
    for (PrinterListener *printer : {&pizzas, &kitchen, &bar})
        printer->setMode(PrinterMode::Healthy);
    database.ensureReachable();
    const double graceEnd = elapsed() + std::max(120.0, 0.5 * d);
    while (finished.load() < count && elapsed() < graceEnd) {
        sample();
        QThread::msleep(100);
    }
    control.hardStop = true;
    for (std::thread &thread : threads)
        thread.join();
    finishIdle();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    for (std::thread &thread : slowThreads)
        thread.join();
    if (hostileThread.joinable()) {
        hostileThread.join();
        modeChecks.push_back(hostile.result);
    }
    if (options.slowClients > 0) {
        int answered = 0;
        double longest = 0;
        for (const SlowClient &client : slow) {
            answered += client.answered ? 1 : 0;
            longest = std::max(longest, client.seconds);
        }
        const long served = control.successfulCalls.load() - servedBeforeSlow;
        modeChecks.push_back({QStringLiteral("%1 slow clients (a byte every %2 ms): answered, others served").arg(options.slowClients).arg(slowInterval),
                              answered == options.slowClients && served > 0 ? CheckResult::Held : CheckResult::Failed,
                              QStringLiteral("%1 answered, the longest after %2 s; %3 calls served meanwhile").arg(answered).arg(longest, 0, 'f', 1).arg(served)});
    }
    peakRss = std::max(peakRss, server.residentBytes());
    server.stop();
    for (PrinterListener *printer : {&pizzas, &kitchen, &bar, &cashier}) {
        printer->stop();
        printer->save(QDir(folder).filePath(QStringLiteral("printer-%1.txt").arg(printer->name())));
    }

    RunRecord run;
    RunFigures figures;
    figures.tablets = options.tablets;
    figures.seconds = seconds;
    figures.serverRestarts = server.restarts();
    figures.serverPeakRss = peakRss;
    for (auto &tablet : tablets) {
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
    run.routes = {{QStringLiteral("PIZZAS"), pizzas.name()}, {QStringLiteral("PRATOS"), kitchen.name()},
                  {QStringLiteral("SOBREMESAS"), kitchen.name()}, {QStringLiteral("BEBIDAS"), bar.name()}};
    const auto record = [](const PrinterListener &printer) {
        return PrinterRecord{printer.name(), printer.printed(), printer.lost(), printer.mode() != PrinterMode::Healthy,
                             printer.connectionCount(), printer.cutConnections()};
    };
    run.kitchenPrinters = {record(pizzas), record(kitchen), record(bar)};
    run.cashier = record(cashier);
    run.stored = database.orderRows(QStringLiteral("K"));
    run.kitchenAvailable = control.kitchenAvailable.load();
    run.checksAvailable = control.checksAvailable.load();

    std::vector<CheckResult> checks = consistencyChecks(run);
    checks.insert(checks.end(), modeChecks.begin(), modeChecks.end());
    std::printf("faults: %s\n", options.faults.isEmpty() ? "none" : qPrintable(options.faults.join(QStringLiteral(", "))));
    return printReport(figures, run, checks) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app);
    try {
        return play(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "comanda-load: %s\n", e.what());
        return 2;
    }
}
