// The status method over real sockets: the printer board the server's
// sessions share, and the sessions connected to it.

#include "RpcClient.h"
#include "printing/run/PrinterStatusBoard.h"
#include "server/JsonRpc.h"
#include "server/ServerStatus.h"
#include "support/TestServer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using comanda::client::RpcClient;
using comanda::client::RpcError;
using namespace comanda;

namespace {

using test::errorCodeOf;

const QString Status = QStringLiteral("Server.Status");

// Text that is not an ISO date, and a JSON null, give an invalid time, which isTimeSince() turns
// down.
QDateTime timeOf(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// True when `value` is an ISO 8601 time with an offset from UTC, between
// `from` and now (to the second).
bool isTimeSince(const QJsonValue &value, const QDateTime &from)
{
    // The pattern asks for whole seconds and a stated offset: "2024-05-01T12:30:00+02:00" and the
    // same time ending in "Z" match, while "2024-05-01T12:30:00" does not. Qt would read that last
    // one as local time, so parsing alone would not notice a missing offset.
    static const QRegularExpression withOffset(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));
    const bool hasOffset = withOffset.match(value.toString()).hasMatch();
    const QDateTime time = timeOf(value);
    // The lower bound compares whole seconds because the reply carries no fraction: an event at
    // 12:00:00.700 reads 12:00:00 and would otherwise fall before a `from` of 12:00:00.500. The
    // upper bound needs no such rounding, as dropping the fraction only moves a time back.
    return hasOffset && time.isValid() && time.toSecsSinceEpoch() >= from.toSecsSinceEpoch()
        && time <= QDateTime::currentDateTime();
}

// Finds a printer by its exact path. When there is none the result is an empty object, whose
// fields read as empty text, zero and undefined. An undefined value is not null for isNull(), so a
// missing printer cannot pass for one with null fields.
QJsonObject printerNamed(const QJsonObject &status, const QString &path)
{
    for (const QJsonValue &p : status.value(QLatin1String("printers")).toArray()) {
        if (p.toObject().value(QLatin1String("path")).toString() == path)
            return p.toObject();
    }
    return {};
}

// A server on a database that does not exist: the status method never
// needs the database, so it must answer all the same.
class ServerStatus : public ::testing::Test {
protected:
    // The order of these members matters: the config takes its path from the folder and the server
    // is built from the config. They are destroyed in reverse, so the server ends before the
    // folder is removed.
    QTemporaryDir dir;
    server::ModuleConfig config = test::moduleConfigFor(dir.filePath(QStringLiteral("absent.fdb")));
    test::TestServer server{config};
    // The tests write to this board directly, in place of print runs, and read the result back
    // through the server's replies.
    printing::PrinterStatusBoard &board = config.coordinator->statusBoard();
};

TEST_F(ServerStatus, ListsEachPrintersStateAndTheTablesWaitingForIt)
{
    // Taken before anything is reported, so that each time in the reply can be required to be no
    // earlier.
    const QDateTime start = QDateTime::currentDateTime();
    // Reported from other threads, as the print runs of sessions do.
    std::thread([&] {
        board.failed(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("Connection refused"));
        // Table 14 is reported before table 12, yet the reply is expected to list 12 first, so the
        // order checked below cannot be the order of arrival.
        board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("14"), 1);
        board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("12"), 3);
        // The second argument decides the state expected below: false gives "unconfirmed", true
        // gives "ok". Both count as printed and set lastPrinted.
        board.printed(QStringLiteral("/dev/usb/lp0"), false);
        board.printed(QStringLiteral("/var/spool/bar.prn"), true);
    }).join();

    // The reporting thread has been joined by now, so the first reply must already hold its five
    // reports.
    auto client = test::connectClient(server.port());
    QJsonObject status = client->call(Status).toObject();
    EXPECT_EQ(status.value(QLatin1String("printerCount")).toInt(), 3);
    ASSERT_EQ(status.value(QLatin1String("printers")).toArray().size(), 3);
    // Printers come sorted by path, "/dev" before "/var" before "tcp:", although the tcp one was
    // reported first.
    const QStringList order{QStringLiteral("/dev/usb/lp0"), QStringLiteral("/var/spool/bar.prn"),
                            QStringLiteral("tcp:127.0.0.1:9")};
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(status.value(QLatin1String("printers")).toArray().at(i).toObject().value(QLatin1String("path")).toString(),
                  order.at(i));

    const struct {
        const char *path;
        const char *state;
        bool printed;
    } cases[] = {
        {"/dev/usb/lp0", "unconfirmed", true},
        {"/var/spool/bar.prn", "ok", true},
        {"tcp:127.0.0.1:9", "failing", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QJsonObject printer = printerNamed(status, QLatin1String(c.path));
        EXPECT_EQ(printer.value(QLatin1String("state")).toString(), QLatin1String(c.state));
        // A null time becomes empty text, which fails the pattern, so one comparison serves both
        // outcomes. It would also accept a missing field for the printer that never printed; the
        // next check closes that gap, since only a field that is present and null passes it.
        EXPECT_EQ(isTimeSince(printer.value(QLatin1String("lastPrinted")), start), c.printed);
        EXPECT_EQ(printer.value(QLatin1String("lastPrinted")).isNull(), !c.printed);
    }

    const QJsonObject failing = printerNamed(status, QStringLiteral("tcp:127.0.0.1:9"));
    EXPECT_EQ(failing.value(QLatin1String("lastError")).toString(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(isTimeSince(failing.value(QLatin1String("failingSince")), start));
    // Tables are counted here, not their rows: tables 12 and 14 make 2, though 3 + 1 = 4 rows
    // wait.
    EXPECT_EQ(failing.value(QLatin1String("waitingCount")).toInt(), 2);
    const QJsonArray waiting = failing.value(QLatin1String("waiting")).toArray();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting.at(0).toObject().value(QLatin1String("mesa")).toString(), QStringLiteral("12"));
    EXPECT_EQ(waiting.at(0).toObject().value(QLatin1String("rows")).toInt(), 3);
    EXPECT_EQ(waiting.at(1).toObject().value(QLatin1String("mesa")).toString(), QStringLiteral("14"));
    EXPECT_TRUE(isTimeSince(waiting.at(1).toObject().value(QLatin1String("since")), start));
    EXPECT_TRUE(printerNamed(status, QStringLiteral("/dev/usb/lp0")).value(QLatin1String("lastError")).isNull());

    // Back: the failure ends, its text stays; printed tables leave.
    board.printed(QStringLiteral("TCP:127.0.0.1:9"), true);
    // Zero rows takes the table off the list, so 12 leaves and 14 stays, for a count of 1. The
    // success just before was reported as "TCP:" in capitals and must reach the same entry as
    // "tcp:", or the printer would still be failing below.
    board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("12"), 0);
    status = client->call(Status).toObject();
    const QJsonObject back = printerNamed(status, QStringLiteral("tcp:127.0.0.1:9"));
    EXPECT_EQ(back.value(QLatin1String("state")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(back.value(QLatin1String("failingSince")).isNull());
    EXPECT_EQ(back.value(QLatin1String("lastError")).toString(), QStringLiteral("Connection refused"));
    EXPECT_EQ(back.value(QLatin1String("waitingCount")).toInt(), 1);
    EXPECT_EQ(back.value(QLatin1String("waiting")).toArray().at(0).toObject().value(QLatin1String("mesa")).toString(),
              QStringLiteral("14"));
}

TEST_F(ServerStatus, ListsTheSessionsConnectedAndWhetherTheyAuthenticated)
{
    const QDateTime start = QDateTime::currentDateTime();
    // Passing false leaves this client unauthenticated. It connects before the tablet because the
    // checks below expect sessions in the order of connection, with rising ids.
    auto stranger = test::connectClient(server.port(), false);
    auto tablet = test::connectClient(server.port());
    // The stranger's session exists once it has been answered once.
    EXPECT_EQ(errorCodeOf(*stranger, Status, QJsonValue()), server::rpc::NotAuthenticated);

    // The session that asks is listed too, so the tablet and the stranger make 2.
    const QJsonObject status = tablet->call(Status).toObject();
    EXPECT_EQ(status.value(QLatin1String("sessionCount")).toInt(), 2);
    // The tests' key is short.
    EXPECT_EQ(status.value(QLatin1String("warnings")).toArray(),
              QJsonArray{QStringLiteral("The access key is weak: it has 15 characters, and a key of at least 16 is safer "
                                        "(settings: [server] access-key)")});
    const QJsonArray sessions = status.value(QLatin1String("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 2);
    const QJsonObject first = sessions.at(0).toObject();
    const QJsonObject second = sessions.at(1).toObject();
    // The client's local port is the port the server sees as its peer, which ties each entry to
    // one of the two clients.
    EXPECT_EQ(first.value(QLatin1String("peer")).toString(), QStringLiteral("127.0.0.1:%1").arg(stranger->localPort()));
    EXPECT_FALSE(first.value(QLatin1String("authenticated")).toBool());
    EXPECT_EQ(second.value(QLatin1String("peer")).toString(), QStringLiteral("127.0.0.1:%1").arg(tablet->localPort()));
    EXPECT_TRUE(second.value(QLatin1String("authenticated")).toBool());
    EXPECT_LT(first.value(QLatin1String("id")).toInteger(), second.value(QLatin1String("id")).toInteger());
    for (const QJsonValue &s : sessions)
        EXPECT_TRUE(isTimeSince(s.toObject().value(QLatin1String("connectedAt")), start));

    // A session that ends leaves the list.
    stranger->disconnect();
    // The server learns of the closed connection in its own time, so the count is polled for up to
    // ten seconds.
    QDeadlineTimer deadline(10000);
    int count = 0;
    // The count is stored inside the condition, so that after a timeout the last value seen is the
    // one checked and printed. It settles at 1 and not 0, because the tablet doing the asking
    // stays connected.
    while ((count = tablet->call(Status).toObject().value(QLatin1String("sessionCount")).toInt()) != 1 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(count, 1);
}

TEST_F(ServerStatus, IsAuthenticatedLikeEveryMethodAndTakesNoArguments)
{
    auto stranger = test::connectClient(server.port(), false);
    EXPECT_EQ(errorCodeOf(*stranger, Status, QJsonValue()), server::rpc::NotAuthenticated);

    auto tablet = test::connectClient(server.port());
    // A code of 0 stands for a call that succeeded. Null, an empty array and an empty object must
    // all pass as no arguments, while one value of either form is refused.
    const struct {
        const char *what;
        QJsonValue params;
        int code;
    } cases[] = {
        {"none", QJsonValue(), 0},
        {"empty array", QJsonArray{}, 0},
        {"empty object", QJsonObject{}, 0},
        {"an argument", QJsonArray{1}, server::rpc::InvalidParams},
        {"a named argument", QJsonObject{{QStringLiteral("verbose"), true}}, server::rpc::InvalidParams},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorCodeOf(*tablet, Status, c.params), c.code) << c.what;
    // The database is missing, and nothing here needed it.
    EXPECT_NE(errorCodeOf(*tablet, QStringLiteral("TServerMethods1.NomePC"), QJsonValue()), 0);
}

TEST_F(ServerStatus, ListsABoundedNumberAndCountsTheRest)
{
    using Limits = server::StatusLimits;
    // The number is padded to three digits so that sorting by text follows `i`: 000, 001, 002 and
    // so on. The printer with 000 thus comes first and stays inside the bounded list, where its
    // tables can be checked.
    for (int i = 0; i < Limits::Printers + 5; ++i)
        board.failed(QStringLiteral("tcp:10.0.%1.1:9100").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("timeout"));
    const QString crowded = QStringLiteral("tcp:10.0.000.1:9100");
    for (int mesa = 1; mesa <= Limits::TablesPerPrinter + 7; ++mesa)
        board.setWaiting(crowded, QString::number(mesa), 1);
    // Sessions as the server's own register holds them.
    for (quint64 id = 1000; id < 1000 + Limits::Sessions + 3; ++id)
        config.sessions->enter(id, QStringLiteral("10.0.0.7:%1").arg(id));

    auto tablet = test::connectClient(server.port());
    const QJsonObject status = tablet->call(Status).toObject();
    EXPECT_EQ(status.value(QLatin1String("printers")).toArray().size(), Limits::Printers);
    EXPECT_EQ(status.value(QLatin1String("printerCount")).toInt(), Limits::Printers + 5);
    // Each list is cut at its limit while the count beside it gives the full number, so a client
    // can tell how many were left out.
    const QJsonObject first = status.value(QLatin1String("printers")).toArray().at(0).toObject();
    EXPECT_EQ(first.value(QLatin1String("path")).toString(), crowded);
    EXPECT_EQ(first.value(QLatin1String("waiting")).toArray().size(), Limits::TablesPerPrinter);
    EXPECT_EQ(first.value(QLatin1String("waitingCount")).toInt(), Limits::TablesPerPrinter + 7);
    EXPECT_EQ(status.value(QLatin1String("sessions")).toArray().size(), Limits::Sessions);
    // The 3 are the entries beyond the limit, and the final 1 is the tablet's own session.
    EXPECT_EQ(status.value(QLatin1String("sessionCount")).toInt(), Limits::Sessions + 3 + 1);
}

// Print runs report while tablets ask: every answer is whole and
// consistent with some moment of the board.
TEST_F(ServerStatus, AnswersWhilePrintersReportOnOtherThreads)
{
    std::vector<std::thread> reporters;
    for (int t = 0; t < 3; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs. Each thread
        // reports on its own printer, with ports 9100 to 9102.
        reporters.emplace_back([this, t] {
            const QString path = QStringLiteral("tcp:127.0.0.1:%1").arg(9100 + t);
            for (int i = 0; i < 300; ++i) {
                board.failed(path, QStringLiteral("refused %1").arg(i));
                // Twenty table numbers and row counts of 0, 1 and 2 make the list grow and shrink:
                // table 3 gets 0 rows at i = 3, 2 rows at i = 23 and 1 row at i = 43.
                board.setWaiting(path, QString::number(i % 20), i % 3);
                board.printed(path, i % 2 == 0);
            }
        });
    }
    auto tablet = test::connectClient(server.port());
    for (int i = 0; i < 50; ++i) {
        const QJsonObject status = tablet->call(Status).toObject();
        for (const QJsonValue &p : status.value(QLatin1String("printers")).toArray()) {
            const QJsonObject printer = p.toObject();
            const bool failing = printer.value(QLatin1String("state")).toString() == QLatin1String("failing");
            // State and failingSince change together on the board, so a reply showing one without
            // the other would have been read halfway through a report.
            EXPECT_EQ(failing, !printer.value(QLatin1String("failingSince")).isNull());
            // Count and list can only be equal while the list is not cut. Up to 20 tables wait at
            // one printer here, so this check relies on TablesPerPrinter being at least 20.
            EXPECT_EQ(printer.value(QLatin1String("waitingCount")).toInt(),
                      printer.value(QLatin1String("waiting")).toArray().size());
        }
    }
    // The threads use the fixture's board, so they must end before the fixture does; destroying a
    // thread that was not joined would also end the program.
    for (std::thread &t : reporters)
        t.join();
}

} // namespace
