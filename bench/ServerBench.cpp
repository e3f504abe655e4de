// Round trips through the server against floors measured in the same run:
//   (a) EchoString through the server vs a raw TCP line echo of the same size
//   (b) ValorAdiantamento through the server vs the same statement run
//       directly through the data layer (in its read transaction) plus the
//       raw echo; beside it the statement through Firebird's own client
//       API in one read-only read-committed transaction, the true floor;
//       and both measured together: a server with a blocking thread per
//       connection that runs the statement between request and answer,
//       as any server must (for (a), the same server echoing)
//   (c) 200 concurrent sessions calling EchoString and ValorAdiantamento in
//       a loop vs the same tablets against a thread-per-connection echo
//       server that runs the statement through Firebird's own API (p99)
//   (d) memory per connected session with its module
// Usage: bench_server [--sessions N] [--rounds N] [--loop-rounds N] [--loop-calls N] [--only loops|ours|floor]
//   --loop-calls   calls of each session in (c), 100 by default
//   --only loops   part (c) alone; "ours" or "floor": only that side of (c),
//                  to watch it with system tools (perf, strace)
//
// (a) and (b) are steadiest pinned to one CPU (`taskset -c 0 bench_server`):
// unpinned, each side's figure depends on whether the scheduler puts the
// two ends of a round trip on one CPU or on two, and waking a thread on
// another CPU costs tens of microseconds on a virtual machine.

#include "BenchSupport.h"
#include "common/ThreadEventLoops.h"
#include "RawAdvance.h"
#include "SessionLoops.h"
#include "RpcClient.h"
#include "data/Attachment.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "data/Transaction.h"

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
FloorAnswerMaker layerAdvanceEcho()
{
    return [](data::DatabaseConnection &connection) -> FloorAnswer {
        std::shared_ptr<data::Query> query = advanceQuery(connection);
        return [query](const QByteArray &line) {
            if (line.contains("ValorAdiantamento"))
                runAdvance(*query);
            return line;
        };
    };
}

// (a) and (b): one call at a time. False when the server answers wrongly.
bool measureSingleCalls(const Bench &bench, int rounds)
{
    const int calls = 2000;
    LineEcho echo;
    RpcClient rpc;
    rpc.connectTo(QStringLiteral("127.0.0.1"), bench.server->port());
    rpc.authenticate(QLatin1String(BenchServer::AccessKey));
    LineClient raw(echo.port());
    // The server through the same minimal client as the floor: a prepared
    // request line out, the answer line back. The full protocol client (which
    // builds and parses JSON on the tablet's side) is measured beside it.
    LineClient lean(bench.server->port());
    lean.roundTrip(bench.authenticateLine);
    data::DatabaseConnection direct({bench.db.path(), QStringLiteral("SYSDBA"), QString()});
    const std::unique_ptr<data::Query> directQuery = advanceQuery(direct);
    // The same work measured together: the statement runs between the
    // request and the answer, so the tablet waits for it as it waits for
    // the server.
    FloorServer layerFloor(bench.db.path(), layerAdvanceEcho());
    FloorServer rawFloor(bench.db.path(), advanceEcho());
    LineClient layerInline(layerFloor.port());
    LineClient rawInline(rawFloor.port());

    const QString &text = bench.text;
    const QByteArray &echoLine = bench.echoLine;
    const QByteArray &valorLine = bench.valorLine;
    rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text}); // module created before timing

    const QByteArray expected = lean.roundTrip(echoLine);
    if (!expected.contains(text.toUtf8())) {
        std::fprintf(stderr, "unexpected answer: %s\n", expected.constData());
        return false;
    }

    RawAdvance rawStatement(direct);
    std::vector<double> ratioA, ratioFull, ratioB, ratioRaw, echoUs, fullUs, valorUs, floorA, floorB, rawUs, layerUs;
    std::vector<double> ratioBlockA, blockA, ratioLayerInline, ratioRawInline, layerInlineUs, rawInlineUs;
    for (int r = 0; r < rounds; ++r) {
        // The three are measured in alternating blocks, so that the
        // machine's changing speed (idle states, other work) falls on all
        // of them alike.
        double tEcho = 0, tFull = 0, tRawA = 0, tBlockA = 0;
        const int block = 50;
        for (int done = 0; done < calls; done += block) {
            tEcho += timeIt(block, [&] { lean.roundTrip(echoLine); });
            tRawA += timeIt(block, [&] { raw.roundTrip(echoLine); });
            tBlockA += timeIt(block, [&] { rawInline.roundTrip(echoLine); }); // echoed as it is
            tFull += timeIt(block, [&] { rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text}); });
        }
        double tValor = 0, tFloorB = 0, tRaw = 0, tLayer = 0, tLayerInline = 0, tRawInline = 0;
        for (int done = 0; done < calls / 4; done += block / 5) {
            tValor += timeIt(block / 5, [&] { lean.roundTrip(valorLine); });
            tFloorB += timeIt(block / 5, [&] {
                raw.roundTrip(valorLine);
                runAdvance(*directQuery);
            });
            tRaw += timeIt(block / 5, [&] {
                raw.roundTrip(valorLine);
                rawStatement.run(3);
            });
            tLayerInline += timeIt(block / 5, [&] { layerInline.roundTrip(valorLine); });
            tRawInline += timeIt(block / 5, [&] { rawInline.roundTrip(valorLine); });
            tLayer += timeIt(block / 5, [&] { runAdvance(*directQuery); });
        }
        ratioA.push_back(tEcho / tRawA);
        ratioFull.push_back(tFull / tRawA);
        ratioBlockA.push_back(tEcho / tBlockA);
        blockA.push_back(tBlockA / calls * 1e6);
        ratioB.push_back(tValor / tFloorB);
        ratioRaw.push_back(tValor / tRaw);
        ratioLayerInline.push_back(tValor / tLayerInline);
        ratioRawInline.push_back(tValor / tRawInline);
        layerInlineUs.push_back(tLayerInline / (calls / 4) * 1e6);
        rawInlineUs.push_back(tRawInline / (calls / 4) * 1e6);
        rawUs.push_back((tRaw / (calls / 4)) * 1e6);
        layerUs.push_back((tLayer / (calls / 4)) * 1e6);
        echoUs.push_back(tEcho / calls * 1e6);
        fullUs.push_back(tFull / calls * 1e6);
        floorA.push_back(tRawA / calls * 1e6);
        valorUs.push_back(tValor / (calls / 4) * 1e6);
        floorB.push_back(tFloorB / (calls / 4) * 1e6);
    }
    std::printf("(a) EchoString round trip: %.1f us, raw TCP echo of the same line %.1f us: ratio %.2f "
                "(median of %d runs, target <= 1.5); with the full protocol client %.1f us: ratio %.2f\n",
                median(echoUs), median(floorA), median(ratioA), rounds, median(fullUs), median(ratioFull));
    std::printf("(a) against an echo server with a blocking thread per connection and plain sockets: %.1f us: ratio %.2f\n",
                median(blockA), median(ratioBlockA));
    std::printf(
        "(b) ValorAdiantamento: %.1f us, data layer statement + raw echo %.1f us: ratio %.2f (median of %d runs, target <= 1.5); "
        "Firebird's own API + raw echo %.1f us: ratio %.2f; the statement alone: data layer %.1f us\n",
        median(valorUs), median(floorB), median(ratioB), rounds, median(rawUs), median(ratioRaw), median(layerUs));
    std::printf(
        "(b) measured together, an echo server that runs the statement between request and answer: through the data layer "
        "%.1f us: ratio %.2f; through Firebird's own API %.1f us: ratio %.2f\n",
        median(layerInlineUs), median(ratioLayerInline), median(rawInlineUs), median(ratioRawInline));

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
    FloorServer floorServer(bench.db.path(), advanceEcho());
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
        std::vector<double> ratioC;
        for (size_t r = 0; r < ours.p99.size(); ++r)
            ratioC.push_back(ours.p99[r] / floor.p99[r]);
        std::printf("(c) %d concurrent sessions, %d calls each (EchoString and ValorAdiantamento alternating): p50 %.2f ms, "
                    "p99 %.2f ms, %.0f calls/s; floor (a thread per connection, echo + the statement through Firebird's own API) "
                    "p50 %.2f ms, p99 %.2f ms, %.0f calls/s: p99 ratio %.2f (median of %d runs); errors %d; first call of a "
                    "session (connect, authenticate, "
                    "open its database connection) p50 %.1f ms, p99 %.1f ms\n",
                    sessions, plan.calls, median(ours.p50), median(ours.p99), median(ours.perSecond), median(floor.p50),
                    median(floor.p99), median(floor.perSecond), median(ratioC), loopRounds, errors, median(firstP50),
                    median(firstP99));
        std::printf("(c) per call, the process's CPU time %.1f us, context switches %.2f; floor %.1f us, %.2f: CPU ratio %.2f\n",
                    median(ours.cpuUs), median(ours.switches), median(floor.cpuUs), median(floor.switches),
                    median(ours.cpuUs) / median(floor.cpuUs));
        return errors;
    }
    const LoopFigures &side = sides == LoopSides::Ours ? ours : floor;
    std::printf("(c) %s alone, %d concurrent sessions, %d calls each: p50 %.2f ms, p99 %.2f ms, %.0f calls/s; per call, the "
                "process's CPU time %.1f us, context switches %.2f (median of %d runs); errors %d\n",
                sides == LoopSides::Ours ? "the server" : "the floor", sessions, plan.calls, median(side.p50), median(side.p99),
                median(side.perSecond), median(side.cpuUs), median(side.switches), loopRounds, errors);
    return errors;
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
    if (part.isEmpty() && !measureSingleCalls(bench, rounds))
        return 1;
    const int errors = measureLoops(bench, sessions, loopCalls, loopRounds, sides);
    if (part.isEmpty())
        measureMemory(bench);
    return errors == 0 ? 0 : 1;
}
