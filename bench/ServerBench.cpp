// Round trips through the server against floors measured in the same run.
// The headline figures ("figure:" lines, scripts/run-hotpath-bench.sh) are
// ratios against true floors: a blocking server (a thread per connection,
// plain read and write) that echoes the line, and that server running the
// same statement through Firebird's own client API (an attachment of its
// own, the statement prepared once, a long read-only read-committed
// transaction) between the request and its answer.
//   (a) EchoString through the server vs the blocking echo; beside it a Qt
//       line echo and the full protocol client
//   (b) ValorAdiantamento through the server vs the blocking server with
//       the statement; beside it the statement through our data layer
//   (c) 200 concurrent sessions calling EchoString and ValorAdiantamento in
//       a loop vs the same tablets against the blocking server with the
//       statement: p99 ratio and calls per second ratio, errors
//   (d) memory per connected session with its module
//   (e) the server's own work per call without a socket (the request line
//       answered in the benchmark's thread) against the statement alone
// Usage: bench_server [--sessions N] [--rounds N] [--loop-rounds N] [--loop-calls N] [--only loops|ours|floor|work]
//   --loop-calls   calls of each session in (c), 100 by default
//   --only loops   part (c) alone; "ours" or "floor": only that side of (c),
//                  to watch it with system tools (perf, strace); "work": (e) alone
//
// (a) and (b) are steadiest pinned to one CPU (`taskset -c 1 bench_server`):
// unpinned, each side's figure depends on whether the scheduler puts the
// two ends of a round trip on one CPU or on two, and waking a thread on
// another CPU costs tens of microseconds on a virtual machine.

#include "BenchSupport.h"
#include "common/ThreadEventLoops.h"
#include "RawFirebird.h"
#include "SessionLoops.h"
#include "RpcClient.h"
#include "data/Attachment.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "data/Transaction.h"
#include "server/RequestDispatcher.h"
#include "server/SessionState.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <atomic>
#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include <thread>

using namespace comanda;
using namespace comanda::bench;
using client::RpcClient;

namespace {

// What every part of the benchmark works on: the database, the server, and
// the two lines the tablets send.
struct Bench {
    BenchDatabase db;
    std::unique_ptr<BenchServer> server;
    QString text = QStringLiteral("Mesa 12: 2 x pizza margherita, 1 x suco de laranja");
    QByteArray echoLine = requestLine(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text});
    QByteArray valorLine = requestLine(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{3});
    QByteArray authenticateLine =
        requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(BenchServer::AccessKey)});

    Bench()
    {
        data::DatabaseConnection fixture({db.path(), QStringLiteral("SYSDBA"), QString()});
        for (int i = 0; i < 20; ++i) {
            data::Query insert(fixture, QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (:m, :v, 'A')"));
            insert.setParam(QStringLiteral("m"), i % 5);
            insert.setParam(QStringLiteral("v"), 10.0 + i);
            insert.execute();
        }
        server = std::make_unique<BenchServer>(db.path());
    }
};

const QString AdvanceSql = QStringLiteral("SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=:p1 AND STATUS='A'");

std::unique_ptr<data::Query> advanceQuery(data::DatabaseConnection &connection)
{
    return std::make_unique<data::Query>(connection, AdvanceSql, QList{data::ParamSpec::integer(QStringLiteral("P1"))});
}

// The advance-payment statement through the data layer, as the lookup runs it.
void runAdvance(data::Query &query)
{
    query.setParam(QStringLiteral("p1"), 3);
    query.open();
    query.next();
    query.close();
}

// The advance-payment statement run through the data layer before a line
// that asks for it is echoed.
FloorAnswerMaker layerAdvanceEcho(const QString &databasePath)
{
    return [databasePath]() -> FloorAnswer {
        auto connection =
            std::make_shared<data::DatabaseConnection>(data::DatabaseSettings{databasePath, QStringLiteral("SYSDBA"), QString()});
        std::shared_ptr<data::Query> query = advanceQuery(*connection);
        return [connection, query](const QByteArray &line) {
            if (line.contains("ValorAdiantamento"))
                runAdvance(*query);
            return line;
        };
    };
}

// Round trips timed side by side, microseconds per call in each round.
struct Contender {
    std::function<void()> call;
    std::vector<double> us;
};

// Each round runs every contender in alternating blocks, so that the
// machine's changing speed (idle states, other work) falls on all alike.
void timeAlternating(const std::vector<Contender *> &contenders, int rounds, int calls, int block)
{
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> seconds(contenders.size(), 0.0);
        for (int done = 0; done < calls; done += block)
            for (size_t c = 0; c < contenders.size(); ++c)
                seconds[c] += timeIt(block, contenders[c]->call);
        for (size_t c = 0; c < contenders.size(); ++c)
            contenders[c]->us.push_back(seconds[c] / calls * 1e6);
    }
}

// The median of the ratios of each round.
double medianRatio(const std::vector<double> &ours, const std::vector<double> &floor)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < ours.size() && r < floor.size(); ++r)
        ratios.push_back(ours[r] / floor[r]);
    return median(ratios);
}

// A headline figure: a ratio against a true floor, with its target.
void printFigure(const char *name, double ratio, const char *target, const QString &detail)
{
    std::printf("figure: %-40s %6.2f  (target %s; %s)\n", name, ratio, target, qPrintable(detail));
}

// (a) and (b): one call at a time. False when the server answers wrongly.
bool measureSingleCalls(const Bench &bench, int rounds)
{
    LineEcho echo;
    RpcClient rpc;
    rpc.connectTo(QStringLiteral("127.0.0.1"), bench.server->port());
    rpc.authenticate(QLatin1String(BenchServer::AccessKey));
    LineClient qtEcho(echo.port());
    // The server through the same minimal client as the floor: a prepared
    // request line out, the answer line back. The full protocol client (which
    // builds and parses JSON on the tablet's side) is measured beside it.
    LineClient lean(bench.server->port());
    lean.roundTrip(bench.authenticateLine);
    FloorServer layerFloor(layerAdvanceEcho(bench.db.path()));
    FloorServer rawFloor(advanceEcho(bench.db.path()));
    LineClient layerInline(layerFloor.port());
    LineClient blocking(rawFloor.port());
    rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{bench.text}); // module created before timing
    const QByteArray expected = lean.roundTrip(bench.echoLine);
    if (!expected.contains(bench.text.toUtf8()) || !lean.roundTrip(bench.valorLine).contains("\"result\":82")) {
        std::fprintf(stderr, "unexpected answer: %s\n", expected.constData());
        return false;
    }
    const QByteArray &echoLine = bench.echoLine;
    const QByteArray &valorLine = bench.valorLine;
    Contender echoServer{[&] { lean.roundTrip(echoLine); }, {}};
    Contender echoFloor{[&] { blocking.roundTrip(echoLine); }, {}};
    Contender echoQt{[&] { qtEcho.roundTrip(echoLine); }, {}};
    Contender echoFull{[&] { rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{bench.text}); }, {}};
    timeAlternating({&echoServer, &echoFloor, &echoQt, &echoFull}, rounds, 2000, 50);
    Contender valorServer{[&] { lean.roundTrip(valorLine); }, {}};
    Contender valorFloor{[&] { blocking.roundTrip(valorLine); }, {}};
    Contender valorLayer{[&] { layerInline.roundTrip(valorLine); }, {}};
    timeAlternating({&valorServer, &valorFloor, &valorLayer}, rounds, 1000, 10);

    const auto us = [](const Contender &c) { return median(c.us); };
    printFigure("EchoString / blocking echo", medianRatio(echoServer.us, echoFloor.us), "<= 1.3",
                QStringLiteral("%1 us against %2 us, median of %3 rounds")
                    .arg(us(echoServer), 0, 'f', 1)
                    .arg(us(echoFloor), 0, 'f', 1)
                    .arg(rounds));
    printFigure("ValorAdiantamento / blocking + Firebird API", medianRatio(valorServer.us, valorFloor.us), "<= 1.5",
                QStringLiteral("%1 us against %2 us, median of %3 rounds")
                    .arg(us(valorServer), 0, 'f', 1)
                    .arg(us(valorFloor), 0, 'f', 1)
                    .arg(rounds));
    std::printf("(a) EchoString: against a Qt line echo (%.1f us) ratio %.2f; with the full protocol client %.1f us: ratio %.2f "
                "to the blocking echo\n",
                us(echoQt), medianRatio(echoServer.us, echoQt.us), us(echoFull), medianRatio(echoFull.us, echoFloor.us));
    std::printf("(b) ValorAdiantamento: against the blocking server running the statement through our data layer (%.1f us) "
                "ratio %.2f\n",
                us(valorLayer), medianRatio(valorServer.us, valorLayer.us));
    return true;
}

// Per-call figures of one side of (c), median over the runs.
struct LoopFigures {
    std::vector<double> p50, p99, perSecond, cpuUs, switches;

    void add(const LoopRun &run)
    {
        const auto calls = static_cast<double>(run.latenciesMs.size());
        p50.push_back(percentile(run.latenciesMs, 50));
        p99.push_back(percentile(run.latenciesMs, 99));
        perSecond.push_back(calls / run.seconds);
        cpuUs.push_back(run.cpuSeconds / calls * 1e6);
        switches.push_back(static_cast<double>(run.contextSwitches) / calls);
    }
};

// Which of the two sides of (c) run: both, or one alone (to watch one side
// with system tools).
enum class LoopSides { Both, Ours, Floor };

// (c) many sessions at once: every tablet connects, authenticates and
// makes its first call (which opens its database connection); then all
// of them call in a loop at the same moment. The floor is the same
// tablets against a server that gives each connection a thread and only
// echoes, running the statement through Firebird's own API. Runs of the
// two alternate, so the machine's other work falls on both alike. CPU time
// and context switches are the whole process's (the tablets' own included,
// which are the same on both sides) during the loops, per call.
// Returns the number of errors.
int measureLoops(const Bench &bench, int sessions, int calls, int loopRounds, LoopSides sides)
{
    FloorServer floorServer(advanceEcho(bench.db.path()));
    LoopPlan plan;
    plan.sessions = sessions;
    plan.calls = calls;
    plan.lines = {bench.echoLine, bench.valorLine};
    LoopPlan floorPlan = plan;
    floorPlan.port = floorServer.port();
    plan.port = bench.server->port();
    plan.setup = {bench.authenticateLine};
    LoopFigures ours, floor;
    std::vector<double> firstP50, firstP99;
    int errors = 0;
    for (int r = 0; r < loopRounds; ++r) {
        if (sides != LoopSides::Floor) {
            const LoopRun run = runSessionLoops(plan);
            errors += run.errors;
            ours.add(run);
            firstP50.push_back(percentile(run.firstCallMs, 50));
            firstP99.push_back(percentile(run.firstCallMs, 99));
        }
        if (sides != LoopSides::Ours) {
            const LoopRun run = runSessionLoops(floorPlan);
            errors += run.errors;
            floor.add(run);
        }
    }
    if (sides == LoopSides::Both) {
        std::printf("(c) %d concurrent sessions, %d calls each (EchoString and ValorAdiantamento alternating): p50 %.2f ms, "
                    "p99 %.2f ms, %.0f calls/s; floor (a thread per connection, echo + the statement through Firebird's own API) "
                    "p50 %.2f ms, p99 %.2f ms, %.0f calls/s (medians of %d runs); errors %d; first call of a session (connect, "
                    "authenticate, open its database connection) p50 %.1f ms, p99 %.1f ms\n",
                    sessions, plan.calls, median(ours.p50), median(ours.p99), median(ours.perSecond), median(floor.p50),
                    median(floor.p99), median(floor.perSecond), loopRounds, errors, median(firstP50), median(firstP99));
        std::printf("(c) per call, the process's CPU time %.1f us, context switches %.2f; floor %.1f us, %.2f: CPU ratio %.2f\n",
                    median(ours.cpuUs), median(ours.switches), median(floor.cpuUs), median(floor.switches),
                    median(ours.cpuUs) / median(floor.cpuUs));
        const QString detail =
            QStringLiteral("%1 sessions, median of %2 runs, errors %3").arg(sessions).arg(loopRounds).arg(errors);
        printFigure("sessions p99 / blocking server", medianRatio(ours.p99, floor.p99), "<= 1.3", detail);
        printFigure("sessions calls/s / blocking server", medianRatio(ours.perSecond, floor.perSecond), ">= 0.8", detail);
        return errors;
    }
    const LoopFigures &side = sides == LoopSides::Ours ? ours : floor;
    std::printf("(c) %s alone, %d concurrent sessions, %d calls each: p50 %.2f ms, p99 %.2f ms, %.0f calls/s; per call, the "
                "process's CPU time %.1f us, context switches %.2f (median of %d runs); errors %d\n",
                sides == LoopSides::Ours ? "the server" : "the floor", sessions, plan.calls, median(side.p50), median(side.p99),
                median(side.perSecond), median(side.cpuUs), median(side.switches), loopRounds, errors);
    return errors;
}

// (e) the server's own work per call, without a socket: a session's
// request line answered in this thread (parse, dispatch, the method, the
// answer's text), against the statement alone through Firebird's own API.
// The figure that shows what a change of the session path saves; the
// round trips above show what it is worth to a tablet.
void measureWork(const Bench &bench, int rounds)
{
    server::ModuleConfig config;
    config.database = {bench.db.path(), QStringLiteral("SYSDBA"), QString()};
    server::SessionState session(1, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:1"), config, BenchServer::AccessKey);
    server::RequestDispatcher::handleLine(session, bench.authenticateLine);
    server::RequestDispatcher::handleLine(session, bench.valorLine); // module created before timing
    RawDatabase raw(bench.db.path());
    RawStatement statement(raw, RawAdvanceSql);
    Contender echo{[&] { server::RequestDispatcher::handleLine(session, bench.echoLine); }, {}};
    Contender echoQt{[&] { server::RequestDispatcher::handleLine(session, bench.echoLine, server::rpc::Codec::Qt); }, {}};
    Contender valor{[&] { server::RequestDispatcher::handleLine(session, bench.valorLine); }, {}};
    Contender floor{[&] { statement.firstDouble(3); }, {}};
    timeAlternating({&echo, &echoQt, &valor, &floor}, rounds, 20000, 500);
    std::printf("(e) the server's own work per call, without the socket: EchoString %.2f us (with Qt's JSON reader and writer "
                "%.2f us: ratio %.2f); ValorAdiantamento %.2f us, the statement alone through Firebird's own API %.2f us: ratio "
                "%.2f (median of %d rounds)\n",
                median(echo.us), median(echoQt.us), medianRatio(echo.us, echoQt.us), median(valor.us), median(floor.us),
                medianRatio(valor.us, floor.us), rounds);
}

// (d) memory per connected session with its module.
void measureMemory(const Bench &bench)
{
    // The sessions of (c) have ended; the allocator gives their memory back
    // first, or the new sessions would reuse it and the figure would read
    // less than nothing.
    const int memorySessions = 100;
    QThread::msleep(500); // ended sessions' threads finish
    malloc_trim(0);
    const qint64 before = residentBytes();
    std::vector<std::unique_ptr<RpcClient>> held;
    for (int i = 0; i < memorySessions; ++i) {
        auto c = std::make_unique<RpcClient>();
        c->connectTo(QStringLiteral("127.0.0.1"), bench.server->port());
        c->authenticate(QLatin1String(BenchServer::AccessKey));
        c->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{1});
        held.push_back(std::move(c));
    }
    const qint64 after = residentBytes();
    std::printf("(d) memory: %.1f KiB per connected session with its module and database connection (%d sessions, client side "
                "included)\n",
                static_cast<double>(after - before) / memorySessions / 1024.0, memorySessions);
}

} // namespace

int main(int argc, char *argv[])
{
    preferPlainThreadEventLoops(); // as the server runs
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList args = QCoreApplication::arguments();
    const int sessions = argValue(args, QStringLiteral("--sessions"), 200);
    const int rounds = argValue(args, QStringLiteral("--rounds"), 7);
    const int loopRounds = argValue(args, QStringLiteral("--loop-rounds"), 5);
    const int loopCalls = argValue(args, QStringLiteral("--loop-calls"), 100);
    const int only = args.indexOf(QStringLiteral("--only"));
    const QString part = only >= 0 && only + 1 < args.size() ? args.at(only + 1) : QString();
    const LoopSides sides = part == QLatin1String("ours") ? LoopSides::Ours
        : part == QLatin1String("floor")                  ? LoopSides::Floor
                                                          : LoopSides::Both;

    const Bench bench;
    if (part == QLatin1String("work") || part.isEmpty())
        measureWork(bench, rounds);
    if (part == QLatin1String("work"))
        return 0;
    if (part.isEmpty() && !measureSingleCalls(bench, rounds))
        return 1;
    const int errors = measureLoops(bench, sessions, loopCalls, loopRounds, sides);
    if (part.isEmpty())
        measureMemory(bench);
    return errors == 0 ? 0 : 1;
}
