// Clients that know the server only by its published protocol, each run
// against a real server on a loopback port with the demo database: the
// OpenRPC project's validator and client generator on the discovery
// document (tests/clients/node/check-discovery.js), and the example tablets
// of examples/ in Python and JavaScript.

#include "data/DatasetCatalogue.h"
#include "printing/run/PrinterStatusBoard.h"
#include "support/ChildProgram.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace comanda;

namespace {

struct ClientRun {
    int exitCode;
    QString out;
};

QString sourcePath(const char *relative)
{
    return QDir(QStringLiteral(COMANDA_SOURCE_DIR)).filePath(QLatin1String(relative));
}

// The example tablets: how to run each, and the table each orders for.
struct ExampleTablet {
    const char *language;
    const char *program;
    const char *script;
    const char *nodePackages;
    int table;
};
const ExampleTablet Tablets[] = {
    {"Python", "python3", "examples/python/tablet.py", nullptr, 12},
    {"JavaScript", "node", "examples/javascript/tablet.js", "example-tablet", 14},
};

class ProtocolClients : public ::testing::Test {
protected:
    // Runs a client program with the server's address and key; node finds
    // the packages installed under the build folder for `nodePackages`.
    // The program gets none of this process's files: the server's sessions
    // open and close the database while it runs.
    ClientRun run(const QString &program, const QStringList &args, const char *nodePackages = nullptr,
                  const QString &key = QLatin1String(test::TestServer::AccessKey))
    {
        QProcess process;
        test::startWithoutOpenFiles(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (nodePackages)
            environment.insert(
                QStringLiteral("NODE_PATH"),
                QDir(QStringLiteral(COMANDA_NODE_DIR)).filePath(QLatin1String(nodePackages) + QStringLiteral("/node_modules")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program,
                      args + QStringList{QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--key"), key});
        if (!process.waitForFinished(240000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
    }

    ClientRun checkDiscovery(const char *step)
    {
        QStringList rowProviders;
        for (const data::ProviderEntry &entry : data::datasetCatalogue()) {
            if (entry.kind == data::ProviderKind::Rows)
                rowProviders.append(entry.provider);
        }
        return run(QStringLiteral("node"),
                   {sourcePath("tests/clients/node/check-discovery.js"), QLatin1String(step), QStringLiteral("--out"),
                    work.path(), QStringLiteral("--row-providers"), rowProviders.join(QLatin1Char(','))},
                   "protocol-checks");
    }

    // The table's open order rows: product and quantity.
    QList<QVariantList> openItems(int table)
    {
        return db.rows(QStringLiteral("SELECT PRODUTO, QTDE FROM TBCOMANDA_DETALHE WHERE MESA = ? AND STATUS = 'A'"), {table});
    }

    test::TestDatabase db{true};
    server::ModuleConfig config = test::moduleConfigFor(db.path());
    test::TestServer server{config};
    QTemporaryDir work;
};

TEST_F(ProtocolClients, DiscoveryDocumentPassesTheOpenRpcValidator)
{
    const ClientRun check = checkDiscovery("validate");
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
}

TEST_F(ProtocolClients, DiscoveryDocumentDescribesTheCallsAndAnswersOfARealServer)
{
    // Printers in each state, so that the status answer holds every field.
    printing::PrinterStatusBoard &board = config.coordinator->statusBoard();
    board.printed(QStringLiteral("/dev/usb/lp0"), true);
    board.printed(QStringLiteral("tcp:127.0.0.1:9101"), false);
    board.failed(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("Connection refused"));
    board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("12"), 3);
    const ClientRun check = checkDiscovery("conform");
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
}

TEST_F(ProtocolClients, OpenRpcGeneratorMakesATypedTypeScriptClientOfIt)
{
    const ClientRun check = checkDiscovery("generate");
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("generated/client/typescript/src/index.ts"))));
}

TEST_F(ProtocolClients, ExampleTabletsPlaceAnOrderAndReadTheTable)
{
    for (const ExampleTablet &tablet : Tablets) {
        SCOPED_TRACE(tablet.language);
        const QStringList args{sourcePath(tablet.script), QStringLiteral("--table"), QString::number(tablet.table)};
        ClientRun first = run(QLatin1String(tablet.program), args, tablet.nodePackages);
        ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
        // The demo menu's first group by name that has products on sale is
        // BEBIDAS, whose first product by description is "Café Expresso" (5.00).
        EXPECT_TRUE(first.out.contains(QStringLiteral("table %1 opened").arg(tablet.table))) << first.out.toStdString();
        EXPECT_TRUE(first.out.endsWith(QStringLiteral("  1 x Café Expresso  5.00\ntotal 5.00\n"))) << first.out.toStdString();

        // Again: the table is open already, a second item joins the first.
        const ClientRun second = run(QLatin1String(tablet.program), args, tablet.nodePackages);
        ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
        EXPECT_FALSE(second.out.contains(QStringLiteral("opened"))) << second.out.toStdString();
        EXPECT_TRUE(second.out.endsWith(QStringLiteral("total 10.00\n"))) << second.out.toStdString();
        const QList<QVariantList> items = openItems(tablet.table);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items.at(0).at(0).toString(), QStringLiteral("Café Expresso"));
        EXPECT_EQ(
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_CABECALHO WHERE MESA = ? AND STATUS = 'A'"), {tablet.table})
                .toInt(),
            1);
    }
}

TEST_F(ProtocolClients, ExampleTabletsReportAWrongKeyAndPlaceNothing)
{
    for (const ExampleTablet &tablet : Tablets) {
        SCOPED_TRACE(tablet.language);
        const ClientRun refused = run(QLatin1String(tablet.program),
                                      {sourcePath(tablet.script), QStringLiteral("--table"), QString::number(tablet.table)},
                                      tablet.nodePackages, QStringLiteral("wrong"));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, QStringLiteral("Access denied (-32002)\n"));
        EXPECT_TRUE(openItems(tablet.table).isEmpty());
    }
}

// A program started while the database is open holds nothing of it: the
// file is closed and opened afresh (as when a server's last session ends
// and a new one begins) while the program still runs.
TEST(ChildPrograms, StartedWhileTheDatabaseIsOpenTheyLeaveItFree)
{
    test::TestDatabase db;
    const QString countTables = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS");
    const int tables = db.scalar(countTables).toInt();
    ASSERT_GT(tables, 0);

    QProcess program;
    test::startWithoutOpenFiles(program);
    program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(program.waitForStarted(30000));

    db.detach();
    EXPECT_EQ(db.scalar(countTables).toInt(), tables);
    program.kill();
    program.waitForFinished(30000);
}

} // namespace
