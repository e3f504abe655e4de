// Round trips through the server against floors measured in the same run:
//   (a) EchoString through the server vs a raw TCP line echo of the same size
//   (b) ValorAdiantamento through the server vs the same statement run
//       directly through the data layer (in its read transaction) plus the
//       raw echo; beside it the statement through Firebird's own client
//       API in one read-only read-committed transaction, the true floor
//   (c) 200 concurrent sessions calling EchoString and ValorAdiantamento in
//       a loop vs the same tablets against a thread-per-connection echo
//       server that runs the statement through Firebird's own API (p99)
//   (d) memory per connected session with its module
// Usage: bench_server [--sessions N] [--rounds N] [--loop-rounds N]
//
// (a) and (b) are steadiest pinned to one CPU (`taskset -c 0 bench_server`):
// unpinned, each side's figure depends on whether the scheduler puts the
// two ends of a round trip on one CPU or on two, and waking a thread on
// another CPU costs tens of microseconds on a virtual machine.

#include "BenchSupport.h"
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


int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList args = QCoreApplication::arguments();
    const int sessions = argValue(args, QStringLiteral("--sessions"), 200);
    const int rounds = argValue(args, QStringLiteral("--rounds"), 7);
    const int loopRounds = argValue(args, QStringLiteral("--loop-rounds"), 5);
    const int calls = 2000;

    BenchDatabase db;
    {
        data::DatabaseConnection fixture({db.path(), QStringLiteral("SYSDBA"), QString()});
        for (int i = 0; i < 20; ++i) {
            data::Query insert(fixture, QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (:m, :v, 'A')"));
            insert.setParam(QStringLiteral("m"), i % 5);
            insert.setParam(QStringLiteral("v"), 10.0 + i);
            insert.execute();
        }
    }
    BenchServer server(db.path());
    LineEcho echo;

    RpcClient rpc;
    rpc.connectTo(QStringLiteral("127.0.0.1"), server.port());
    rpc.authenticate(QLatin1String(BenchServer::AccessKey));
    LineClient raw(echo.port());
    // The server through the same minimal client as the floor: a prepared
    // request line out, the answer line back. The full protocol client (which
    // builds and parses JSON on the tablet's side) is measured beside it.
    LineClient lean(server.port());
    lean.roundTrip(requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(BenchServer::AccessKey)}));
    data::DatabaseConnection direct({db.path(), QStringLiteral("SYSDBA"), QString()});
    data::Query directQuery(direct, QStringLiteral("SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=:p1 AND STATUS='A'"),
                            {data::ParamSpec::integer(QStringLiteral("P1"))});

    const QString text = QStringLiteral("Mesa 12: 2 x pizza margherita, 1 x suco de laranja");
    const QByteArray echoLine = requestLine(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text});
    const QByteArray valorLine = requestLine(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{3});
    rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text});   // module created before timing

    const QByteArray expected = lean.roundTrip(echoLine);
    if (!expected.contains(text.toUtf8())) {
        std::fprintf(stderr, "unexpected answer: %s\n", expected.constData());
        return 1;
    }

    RawAdvance rawStatement(direct);
    std::vector<double> ratioA, ratioFull, ratioB, ratioRaw, echoUs, fullUs, valorUs, floorA, floorB, rawUs, layerUs;
    for (int r = 0; r < rounds; ++r) {
        // The three are measured in alternating blocks, so that the
        // machine's changing speed (idle states, other work) falls on all
        // of them alike.
        double tEcho = 0, tFull = 0, tRawA = 0;
        const int block = 50;
        for (int done = 0; done < calls; done += block) {
            tEcho += timeIt(block, [&] { lean.roundTrip(echoLine); });
            tRawA += timeIt(block, [&] { raw.roundTrip(echoLine); });
            tFull += timeIt(block, [&] { rpc.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text}); });
        }
        double tValor = 0, tFloorB = 0, tRaw = 0, tLayer = 0;
        for (int done = 0; done < calls / 4; done += block / 5) {
            tValor += timeIt(block / 5, [&] { lean.roundTrip(valorLine); });
            tFloorB += timeIt(block / 5, [&] {
                raw.roundTrip(valorLine);
                directQuery.setParam(QStringLiteral("p1"), 3);
                directQuery.open();
                directQuery.next();
                directQuery.close();
            });
            tRaw += timeIt(block / 5, [&] {
                raw.roundTrip(valorLine);
                rawStatement.run(3);
            });
            tLayer += timeIt(block / 5, [&] {
                directQuery.setParam(QStringLiteral("p1"), 3);
                directQuery.open();
                directQuery.next();
                directQuery.close();
            });
        }
        ratioA.push_back(tEcho / tRawA);
        ratioFull.push_back(tFull / tRawA);
        ratioB.push_back(tValor / tFloorB);
        ratioRaw.push_back(tValor / tRaw);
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
    std::printf("(b) ValorAdiantamento: %.1f us, data layer statement + raw echo %.1f us: ratio %.2f (median of %d runs, target <= 1.5); "
                "Firebird's own API + raw echo %.1f us: ratio %.2f; the statement alone: data layer %.1f us\n",
                median(valorUs), median(floorB), median(ratioB), rounds, median(rawUs), median(ratioRaw), median(layerUs));

    // (c) many sessions at once: every tablet connects, authenticates and
    // makes its first call (which opens its database connection); then all
    // of them call in a loop at the same moment. The floor is the same
    // tablets against a server that gives each connection a thread and only
    // echoes, running the statement through Firebird's own API. Runs of the
    // two alternate, so the machine's other work falls on both alike.
    SessionFloorServer floorServer(db.path());
    LoopPlan plan;
    plan.sessions = sessions;
    plan.lines = {echoLine, valorLine};
    LoopPlan floorPlan = plan;
    floorPlan.port = floorServer.port();
    plan.port = server.port();
    plan.setup = {requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(BenchServer::AccessKey)})};
    std::vector<double> p99, p50, floorP99, floorP50, floorPerSecond, ratioC, perSecond, firstP50, firstP99;
    int errors = 0;
    for (int r = 0; r < loopRounds; ++r) {
        const LoopRun ours = runSessionLoops(plan);
        const LoopRun floor = runSessionLoops(floorPlan);
        errors += ours.errors + floor.errors;
        p99.push_back(percentile(ours.latenciesMs, 99));
        p50.push_back(percentile(ours.latenciesMs, 50));
        floorP99.push_back(percentile(floor.latenciesMs, 99));
        floorP50.push_back(percentile(floor.latenciesMs, 50));
        floorPerSecond.push_back(static_cast<double>(floor.latenciesMs.size()) / floor.seconds);
        ratioC.push_back(p99.back() / floorP99.back());
        perSecond.push_back(static_cast<double>(ours.latenciesMs.size()) / ours.seconds);
        firstP50.push_back(percentile(ours.firstCallMs, 50));
        firstP99.push_back(percentile(ours.firstCallMs, 99));
    }
    std::printf("(c) %d concurrent sessions, %d calls each (EchoString and ValorAdiantamento alternating): p50 %.2f ms, "
                "p99 %.2f ms, %.0f calls/s; floor (a thread per connection, echo + the statement through Firebird's own API) "
                "p50 %.2f ms, p99 %.2f ms, %.0f calls/s: p99 ratio %.2f (median of %d runs); errors %d; first call of a session (connect, authenticate, "
                "open its database connection) p50 %.1f ms, p99 %.1f ms\n",
                sessions, plan.calls, median(p50), median(p99), median(perSecond), median(floorP50), median(floorP99), median(floorPerSecond), median(ratioC),
                loopRounds, errors, median(firstP50), median(firstP99));

    // (d) memory per connected session with its module.
    // The sessions of (c) have ended; the allocator gives their memory back
    // first, or the new sessions would reuse it and the figure would read
    // less than nothing.
    const int memorySessions = 100;
    QThread::msleep(500);   // ended sessions' threads finish
    malloc_trim(0);
    const qint64 before = residentBytes();
    std::vector<std::unique_ptr<RpcClient>> held;
    for (int i = 0; i < memorySessions; ++i) {
        auto c = std::make_unique<RpcClient>();
        c->connectTo(QStringLiteral("127.0.0.1"), server.port());
        c->authenticate(QLatin1String(BenchServer::AccessKey));
        c->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{1});
        held.push_back(std::move(c));
    }
    const qint64 after = residentBytes();
    std::printf("(d) memory: %.1f KiB per connected session with its module and database connection (%d sessions, client side included)\n",
                static_cast<double>(after - before) / memorySessions / 1024.0, memorySessions);
    return errors == 0 ? 0 : 1;
}
