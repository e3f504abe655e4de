// Remote datasets under load:
//   (a) opening dsConsultaMesa for a table of 50 rows through the server,
//       against its true floor ("figure:" line): a blocking server (a
//       thread per connection, plain read and write) that reads the same
//       rows through Firebird's own client API (the statement prepared
//       once, a long read-only read-committed transaction, every value
//       read) and answers a line of the answer's size; beside it the same
//       server reading through our data layer, and the statement run
//       directly through the data layer plus a Qt echo of that line;
//   (b) 10,000 rows fetched in portions of 500: rows per second, and the
//       process's memory before, during and after;
//   (c) dsVendeItem2 executed 1,000 times from 20 concurrent sessions:
//       statements per second and errors, against the same insert run
//       directly 1,000 times in a row.
// Medians of several runs; ratios against floors measured in the same run.

#include "BenchSupport.h"
#include "RawFirebird.h"
#include "common/ThreadEventLoops.h"

#include "RpcClient.h"
#include "data/DatabaseConnection.h"
#include "data/DatasetCatalogue.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace comanda;
using namespace comanda::bench;

namespace {

// Gives one table its rows, alike in every column the statement names; only the table number is
// bound. For table 50 the row count is checked later through dsConsultaMesa, so values that its
// statement filters out would end the run with an error.
void fill(data::DatabaseConnection &db, int mesa, int rows)
{
    data::Query insert(db,
                       QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, GTIN, PRODUTO, QTDE, VALOR, TOTAL, STATUS, SEL) "
                                      "VALUES (:m, '1001', 'Pizza Calabresa', 1, 45, 45, 'A', 'S')"));
    for (int i = 0; i < rows; ++i) {
        insert.setParam(QStringLiteral("m"), mesa);
        insert.execute();
    }
}

// The keys are the parameter names of dsVendeItem2. Part (c) sends the object whole to the server
// and also binds it key by key on the direct query, so both sides insert the same columns.
QJsonObject orderRow(int mesa, int item)
{
    return QJsonObject{{QStringLiteral("pMESA"), mesa},
                       {QStringLiteral("pDATA"), QStringLiteral("2026-12-16")},
                       {QStringLiteral("pHORA"), QStringLiteral("20:15")},
                       {QStringLiteral("pITEM"), item},
                       {QStringLiteral("pQTDE"), 1},
                       {QStringLiteral("pVALOR"), 45.0},
                       {QStringLiteral("pTOTAL"), 45.0},
                       {QStringLiteral("pPRODUTO"), QStringLiteral("Pizza Calabresa")},
                       {QStringLiteral("pGTIN"), QStringLiteral("1001")},
                       {QStringLiteral("pSTATUS"), QStringLiteral("A")},
                       {QStringLiteral("pSEL"), QStringLiteral("S")},
                       {QStringLiteral("pCODGRUPO"), 1},
                       {QStringLiteral("pMEIAPIZZA"), QStringLiteral("NAO")}};
}

// Runs a query to its end, reading every column of every row.
int readAll(data::Query &query, int mesa)
{
    query.setParam(QStringLiteral("p1"), mesa);
    query.open();
    int n = 0;
    // Asking each field for its validity makes the loop fetch every value, which is the work being
    // measured. The sum counts valid fields, not rows: 50 rows of 8 valid columns give 400.
    while (query.next())
        for (int c = 0; c < query.columns().size(); ++c)
            n += query.field(c).isValid();
    query.close();
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before the application object because that constructor sets up the main thread's event
    // dispatcher.
    preferPlainThreadEventLoops(); // as the server runs
    QCoreApplication app(argc, argv);
    // Drops all Qt log output in this process, so a qWarning added below would vanish; failures
    // are reported through stderr instead.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rounds = 5;

    BenchDatabase db(true);
    const data::DatabaseSettings settings{db.path(), QStringLiteral("SYSDBA"), QString()};
    {
        // The inner scope destroys this connection before the server starts. Table 50 serves part
        // (a) and table 60 part (b), and part (c) writes to other tables.
        data::DatabaseConnection fixture(settings);
        fill(fixture, 50, 50);
        fill(fixture, 60, 10000);
    }
    BenchServer server(db.path());
    LineEcho echo;
    LineClient lean(server.port());
    lean.roundTrip(requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(BenchServer::AccessKey)}));
    LineClient raw(echo.port());

    // (a)
    const QByteArray openLine = requestLine(QStringLiteral("TServerMethods1.AS_GetRecords"),
                                            QJsonArray{QStringLiteral("dsConsultaMesa"), -1, QJsonArray{50}});
    // The -1 asks for all rows in one answer, where part (b) passes a portion size. This untimed
    // call also supplies the answer size that the floors imitate.
    const QByteArray answer = lean.roundTrip(openLine);
    const int rowsInAnswer = static_cast<int>(QJsonDocument::fromJson(answer)
                                                  .object()
                                                  .value(QLatin1String("result"))
                                                  .toObject()
                                                  .value(QLatin1String("rows"))
                                                  .toArray()
                                                  .size());
    // An error answer ends here too: without a result object the chain of conversions yields an
    // empty array, so the count is 0.
    if (rowsInAnswer != 50) {
        std::fprintf(stderr, "dsConsultaMesa returned %d rows: %s\n", rowsInAnswer, answer.left(300).constData());
        return 1;
    }
    // The newline takes the place of one filler byte, so the total equals the answer's size: 5,000
    // bytes become 4,999 fillers and a newline. The line clients need that newline to find the
    // end.
    const QByteArray sameSize = QByteArray(answer.size() - 1, 'x') + '\n';
    data::DatabaseConnection direct(settings);
    data::Query directQuery(direct, data::findProvider(QStringLiteral("dsConsultaMesa"))->sql,
                            data::findProvider(QStringLiteral("dsConsultaMesa"))->params);
    // The same work measured together: a server with a blocking thread per
    // connection that runs the statement, reads every value and answers a
    // line of the answer's size, through our data layer and through
    // Firebird's own API.
    const data::ProviderEntry *provider = data::findProvider(QStringLiteral("dsConsultaMesa"));
    // The outer function does the setup and returns the function that answers requests, so
    // connecting and building the query stay out of each answer. The inner one holds the
    // connection as well as the query, which was built on a reference to it. The line and the
    // settings are captured by reference and must outlive the server.
    FloorServer layerFloor([&sameSize, &settings, provider]() -> FloorAnswer {
        auto connection = std::make_shared<data::DatabaseConnection>(settings);
        auto query = std::make_shared<data::Query>(*connection, provider->sql, provider->params);
        return [connection, query, &sameSize](const QByteArray &) {
            readAll(*query, 50);
            return sameSize;
        };
    });
    // Firebird's own API takes positional markers, not names. The replacement is plain text on a
    // copy of the statement, so it suits one whose only parameter is :p1; a :p10 would turn into
    // ?0. The floor server refers to the result, which must therefore be declared before it.
    const QByteArray positionalSql = QString(provider->sql).replace(QLatin1String(":p1"), QLatin1String("?")).toUtf8();
    FloorServer rawFloor([&sameSize, &settings, &positionalSql]() -> FloorAnswer {
        auto database = std::make_shared<RawDatabase>(settings.database);
        auto statement = std::make_shared<RawStatement>(*database, positionalSql.constData());
        return [database, statement, &sameSize](const QByteArray &) {
            return statement->readAll(50) == 50 ? sameSize : QByteArray("wrong row count\n");
        };
    });
    LineClient layerClient(layerFloor.port());
    LineClient rawClient(rawFloor.port());
    // Compared once before timing, because the timed round trips ignore what comes back. A count
    // other than 50 makes the floor answer with a different line, which fails here.
    if (rawClient.roundTrip(openLine) != sameSize) {
        std::fprintf(stderr, "the floor read another number of rows\n");
        return 1;
    }
    const int calls = 200;
    const int block = 20;
    std::vector<double> ratioA, ratioLayer, ratioRaw, serverUs, floorUs, layerUs, rawUs;
    for (int r = 0; r < rounds; ++r) {
        // In alternating blocks, so that the machine's changing speed falls
        // on all of them alike.
        double tServer = 0, tFloor = 0, tLayer = 0, tRaw = 0;
        // 200 calls in blocks of 20 give each contender ten turns per round. The count must stay a
        // multiple of the block: 210 would run 220 calls while the averages below still divide by
        // 210.
        for (int done = 0; done < calls; done += block) {
            tServer += timeIt(block, [&] { lean.roundTrip(openLine); });
            // The two parts run one after the other, so this floor is the sum of the statement's
            // time and the echo's.
            tFloor += timeIt(block, [&] {
                readAll(directQuery, 50);
                raw.roundTrip(sameSize);
            });
            tLayer += timeIt(block, [&] { layerClient.roundTrip(openLine); });
            tRaw += timeIt(block, [&] { rawClient.roundTrip(openLine); });
        }
        // Ratios are taken within a round and their median is printed, so it need not equal the
        // quotient of the printed times. Rounds of 300/200, 330/300 and 360/250 us give 1.50, 1.10
        // and 1.44, median 1.44, while the median times give 330/250 = 1.32.
        ratioA.push_back(tServer / tFloor);
        ratioLayer.push_back(tServer / tLayer);
        ratioRaw.push_back(tServer / tRaw);
        serverUs.push_back(tServer / calls * 1e6);
        floorUs.push_back(tFloor / calls * 1e6);
        layerUs.push_back(tLayer / calls * 1e6);
        rawUs.push_back(tRaw / calls * 1e6);
    }
    std::printf("figure: %-40s %6.2f  (target <= 1.5; %.0f us against %.0f us, %lld bytes, median of %d rounds)\n",
                "dsConsultaMesa 50 rows / blocking + API", median(ratioRaw), median(serverUs), median(rawUs),
                static_cast<long long>(answer.size()), rounds);
    std::printf("(a) dsConsultaMesa, 50 rows: against a blocking server reading through our data layer (%.0f us) ratio %.2f; "
                "against the statement through the data layer + a Qt echo of the answer's size (%.0f us) ratio %.2f\n",
                median(layerUs), median(ratioLayer), median(floorUs), median(ratioA));

    // (b)
    client::RpcClient rpc;
    rpc.connectTo(QStringLiteral("127.0.0.1"), server.port());
    rpc.authenticate(QLatin1String(BenchServer::AccessKey));
    std::vector<double> rowsPerSecond;
    std::vector<double> peaks;
    // Taken after part (a) and after this client has connected, so memory already in use by then
    // is not counted as growth. All rounds share this baseline, so whatever one round leaves
    // behind shows in the next.
    const qint64 memoryBefore = residentBytes();
    for (int r = 0; r < rounds; ++r) {
        qint64 peak = 0;
        int fetched = 0;
        const auto t0 = Clock::now();
        QJsonObject packet = rpc.call(QStringLiteral("TServerMethods1.AS_GetRecords"),
                                      QJsonArray{QStringLiteral("dsConsultaMesa"), 500, QJsonArray{60}})
                                 .toObject();
        for (;;) {
            // Rows are added before the end test, so the count is right whether the end mark comes
            // with the last rows or in an empty packet. Full portions of 500 make 20 packets for
            // 10,000 rows.
            fetched += static_cast<int>(packet.value(QLatin1String("rows")).toArray().size());
            peak = std::max(peak, residentBytes());
            if (packet.value(QLatin1String("eof")).toBool())
                break;
            // The request names the provider and the portion size but neither the table nor a
            // position, so it has to follow the opening call on the same session.
            packet = rpc.call(QStringLiteral("TServerMethods1.AS_DataRequest"), QJsonArray{QStringLiteral("dsConsultaMesa"), 500})
                         .toObject();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (fetched != 10000) {
            std::fprintf(stderr, "fetched %d rows instead of 10000\n", fetched);
            return 1;
        }
        rowsPerSecond.push_back(fetched / seconds);
        peaks.push_back(static_cast<double>(peak - memoryBefore));
    }
    const qint64 memoryAfter = residentBytes();
    std::printf("(b) 10,000 rows in portions of 500: %.0f rows/s (median of %d runs); process memory grew at most %.0f KiB "
                "while fetching and %.0f KiB after all runs\n",
                median(rowsPerSecond), rounds, *std::max_element(peaks.begin(), peaks.end()) / 1024.0,
                static_cast<double>(memoryAfter - memoryBefore) / 1024.0);

    // (c)
    const int tablets = 20;
    // 20 sessions of 50 inserts make 1,000 per round, the same number the direct insert runs.
    const int perTablet = 50;
    std::vector<double> serverRates, floorRates;
    std::atomic<int> errors{0};
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::unique_ptr<client::RpcClient>> clients;
        for (int t = 0; t < tablets; ++t) {
            clients.push_back(std::make_unique<client::RpcClient>());
            clients.back()->connectTo(QStringLiteral("127.0.0.1"), server.port());
            clients.back()->authenticate(QLatin1String(BenchServer::AccessKey));
            // Connecting, authenticating and a first call all happen before the clock starts, so
            // the rate covers the inserts and the starting of the threads, not session setup.
            clients.back()->call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{QStringLiteral("warm")});
        }
        std::vector<std::thread> threads;
        const auto t0 = Clock::now();
        for (int t = 0; t < tablets; ++t) {
            // The thread number is captured by value because the loop goes on changing it. Each
            // thread keeps to its own client and its own table, 100 to 119.
            threads.emplace_back([&, t] {
                for (int i = 0; i < perTablet; ++i) {
                    try {
                        clients[static_cast<size_t>(t)]->call(QStringLiteral("TServerMethods1.AS_Execute"),
                                                              QJsonArray{QStringLiteral("dsVendeItem2"), orderRow(100 + t, i)});
                    } catch (const client::RpcError &) {
                        // An exception leaving a thread's function would terminate the whole
                        // program, so the failure is counted and the loop goes on. The counter is
                        // atomic because all threads share it, and it runs on over all rounds.
                        ++errors;
                    }
                }
            });
        }
        for (auto &t : threads)
            t.join();
        serverRates.push_back(tablets * perTablet / std::chrono::duration<double>(Clock::now() - t0).count());

        // Runs only after the threads have been joined, so the direct inserts do not compete with
        // the sessions. It uses the connection opened for part (a) and writes to table 999,
        // outside the sessions' range.
        data::Query insert(direct, data::findProvider(QStringLiteral("dsVendeItem2"))->sql,
                           data::findProvider(QStringLiteral("dsVendeItem2"))->params);
        const QJsonObject row = orderRow(999, 1);
        const double tFloor = timeIt(tablets * perTablet, [&] {
            // Every parameter is bound again on each pass although the values do not change, so
            // the floor includes the cost of binding.
            for (auto it = row.begin(); it != row.end(); ++it)
                insert.setParam(it.key(), it.value().toVariant());
            insert.execute();
        });
        floorRates.push_back(tablets * perTablet / tFloor);
    }
    std::printf("(c) dsVendeItem2 x %d from %d concurrent sessions: %.0f statements/s, errors %d; the same insert run directly "
                "in a row: %.0f statements/s (medians of %d runs)\n",
                tablets * perTablet, tablets, median(serverRates), errors.load(), median(floorRates), rounds);
    // A single failed insert in any round makes the exit code 1, so a script can tell a run with
    // errors without reading the figures.
    return errors.load() == 0 ? 0 : 1;
}
