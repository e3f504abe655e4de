// Round trips through the server against floors measured in the same run:
//   (a) EchoString through the server vs a raw TCP line echo of the same size
//   (b) ValorAdiantamento through the server vs the same statement run
//       directly through the data layer (in its read transaction) plus the
//       raw echo; beside it the statement through Firebird's own client
//       API in one read-only read-committed transaction, the true floor
//   (c) 200 concurrent sessions calling EchoString and ValorAdiantamento
//   (d) memory per connected session with its module
// Usage: bench_server [--sessions N] [--rounds N]
//
// (a) and (b) are steadiest pinned to one CPU (`taskset -c 0 bench_server`):
// unpinned, each side's figure depends on whether the scheduler puts the
// two ends of a round trip on one CPU or on two, and waking a thread on
// another CPU costs tens of microseconds on a virtual machine.

#include "BenchSupport.h"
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

// The statement prepared once through Firebird's own API and run in the
// connection's read transaction: input and output messages by hand.
class RawAdvance {
public:
    explicit RawAdvance(data::DatabaseConnection &connection)
        : transaction_(connection.readTransaction()), status_(master_->getStatus()), wrapper_(status_)
    {
        statement_ = connection.attachment().handle()->prepare(
            &wrapper_, transaction_.handle(), 0, "SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=? AND STATUS='A'", 3,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        input_ = statement_->getInputMetadata(&wrapper_);
        output_ = statement_->getOutputMetadata(&wrapper_);
        in_.resize(input_->getMessageLength(&wrapper_));
        out_.resize(output_->getMessageLength(&wrapper_));
    }
    ~RawAdvance()
    {
        output_->release();
        input_->release();
        statement_->free(&wrapper_);
        status_->dispose();
    }

    double run(int mesa)
    {
        std::memcpy(in_.data() + input_->getOffset(&wrapper_, 0), &mesa, sizeof mesa);
        std::memset(in_.data() + input_->getNullOffset(&wrapper_, 0), 0, sizeof(short));
        Firebird::IResultSet *rows = statement_->openCursor(&wrapper_, transaction_.handle(), input_, in_.data(), output_, 0);
        double total = 0;
        if (rows->fetchNext(&wrapper_, out_.data()) == Firebird::IStatus::RESULT_OK)
            std::memcpy(&total, out_.data() + output_->getOffset(&wrapper_, 0), sizeof total);
        rows->close(&wrapper_);
        return total;
    }

private:
    Firebird::IMaster *master_ = Firebird::fb_get_master_interface();
    data::Transaction &transaction_;
    Firebird::IStatus *status_;
    Firebird::ThrowStatusWrapper wrapper_;
    Firebird::IStatement *statement_ = nullptr;
    Firebird::IMessageMetadata *input_ = nullptr;
    Firebird::IMessageMetadata *output_ = nullptr;
    std::vector<unsigned char> in_, out_;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList args = QCoreApplication::arguments();
    const int sessions = argValue(args, QStringLiteral("--sessions"), 200);
    const int rounds = argValue(args, QStringLiteral("--rounds"), 7);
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

    // (c) many sessions at once. Each tablet connects and makes its first
    // call (which opens its database connection); then all of them call in
    // a loop at the same moment.
    std::atomic<int> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(sessions));
    std::vector<double> firstCall(static_cast<size_t>(sessions), 0.0);
    const int perSession = 40;
    std::vector<std::thread> tablets;
    for (int s = 0; s < sessions; ++s) {
        tablets.emplace_back([&, s] {
            RpcClient c;
            bool ok = true;
            try {
                const auto t0 = Clock::now();
                c.connectTo(QStringLiteral("127.0.0.1"), server.port(), 30000);
                c.authenticate(QLatin1String(BenchServer::AccessKey));
                c.call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{s % 5});
                firstCall[static_cast<size_t>(s)] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            } catch (const client::RpcError &) {
                ++errors;
                ok = false;
            }
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            if (!ok)
                return;
            try {
                for (int i = 0; i < perSession; ++i) {
                    const auto t0 = Clock::now();
                    if (i % 2 == 0)
                        c.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text});
                    else
                        c.call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{s % 5});
                    latencies[static_cast<size_t>(s)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
            } catch (const client::RpcError &) {
                ++errors;
            }
        });
    }
    while (ready.load() < sessions)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    go = true;
    for (auto &t : tablets)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::printf("(c) %d concurrent sessions: %zu calls in %.2f s = %.0f calls/s, p50 %.2f ms, p99 %.2f ms, errors %d; "
                "first call of a session (connect, authenticate, open its database connection) p50 %.1f ms, p99 %.1f ms\n",
                sessions, all.size(), elapsed, static_cast<double>(all.size()) / elapsed, percentile(all, 50), percentile(all, 99),
                errors.load(), percentile(firstCall, 50), percentile(firstCall, 99));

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
    return errors.load() == 0 ? 0 : 1;
}
