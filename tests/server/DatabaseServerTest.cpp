// The order server on a database reached through a Firebird server process
// of the test's own: reads and changes as in embedded use, read committed
// between sessions, and a session whose attachment is lost when the
// Firebird server stops or restarts.

#include "RpcClient.h"
#include "support/FirebirdServer.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace comanda;
using test::errorOf;

namespace {

const QString Echo = QStringLiteral("TServerMethods1.EchoString");
const QString Advance = QStringLiteral("TServerMethods1.ValorAdiantamento");
const QString Apply = QStringLiteral("TServerMethods1.AS_ApplyUpdates");
const QString Open = QStringLiteral("TServerMethods1.AS_GetRecords");

class DatabaseServer : public ::testing::Test {
protected:
    DatabaseServer()
    {
        db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (5, 12.5, 'A')"));
        db.detach(); // the file is the Firebird server's from now on
    }

    server::ModuleConfig serverConfig()
    {
        server::ModuleConfig config = test::moduleConfigFor(firebird.address(db.path()));
        config.database.user = test::FirebirdServer::user();
        config.database.password = test::FirebirdServer::password();
        return config;
    }

    test::TestDatabase db;
    test::FirebirdServer firebird;
    test::TestServer server{serverConfig()};
};

QJsonArray groupNames(client::RpcClient &client)
{
    QJsonArray names;
    const QJsonObject packet =
        client.call(Open, QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}}).toObject();
    for (const QJsonValue &row : packet.value(QLatin1String("rows")).toArray())
        names.append(row.toArray().at(1));
    return names;
}

// Runs a test body, turning a failed call into a test failure with its text.
template <typename Body>
void reportingCalls(Body &&body)
{
    try {
        body();
    } catch (const client::RpcError &e) {
        FAIL() << "call failed: " << e.message.toStdString();
    }
}

TEST_F(DatabaseServer, SessionsReadWhatOthersCommittedThroughTheServer)
{
    reportingCalls([&] {
        auto a = test::connectClient(server.port());
        auto b = test::connectClient(server.port());
        EXPECT_EQ(a->call(Advance, QJsonArray{5}).toDouble(), 12.5);
        EXPECT_EQ(groupNames(*a), QJsonArray());

        // b inserts with accents and a character Windows-1252 lacks; a's next
        // opening, in its long read transaction, sees it at once.
        const QJsonObject insert{
            {QStringLiteral("action"), QStringLiteral("insert")},
            {QStringLiteral("new"),
             QJsonObject{{QStringLiteral("ID"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("Açaí € ő")}}}};
        const QJsonObject applied = b->call(Apply, QJsonArray{QStringLiteral("dsGrupos"), QJsonArray{insert}, -1}).toObject();
        ASSERT_EQ(applied.value(QLatin1String("applied")).toInt(), 1);
        EXPECT_EQ(groupNames(*a), (QJsonArray{QStringLiteral("Açaí € o")}));
    });
}

TEST_F(DatabaseServer, ALostAttachmentFailsThatCallAndTheNextCallAttachesAfresh)
{
    reportingCalls([&] {
        auto client = test::connectClient(server.port());
        ASSERT_EQ(client->call(Advance, QJsonArray{5}).toDouble(), 12.5);

        // Restarted under the session: the call fails with the database's text.
        firebird.stop();
        firebird.start();
        const QString lost = errorOf(*client, Advance, QJsonArray{5});
        EXPECT_NE(lost, QStringLiteral("<no error>"));
        EXPECT_FALSE(lost.isEmpty());
        // The next call of the same session attaches afresh.
        EXPECT_EQ(client->call(Advance, QJsonArray{5}).toDouble(), 12.5);

        // Stopped: calls fail with the database's text while it is down, the
        // session's other methods go on, and it reads again once it is back.
        firebird.stop();
        EXPECT_NE(errorOf(*client, Advance, QJsonArray{5}), QStringLiteral("<no error>"));
        EXPECT_NE(errorOf(*client, Advance, QJsonArray{5}), QStringLiteral("<no error>"));
        EXPECT_EQ(client->call(Echo, QJsonArray{QStringLiteral("x")}).toString(), QStringLiteral("x"));
        firebird.start();
        EXPECT_EQ(client->call(Advance, QJsonArray{5}).toDouble(), 12.5);
        EXPECT_EQ(groupNames(*client), QJsonArray());
    });
}

TEST(DatabaseServerCreation, CreateDatabaseMakesTheDatabaseOnAFirebirdServer)
{
    test::FirebirdServer firebird;
    QTemporaryDir folder;
    const QString address = firebird.address(folder.filePath(QStringLiteral("server.fdb")));
    auto create = [&] {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ISC_PASSWORD"), test::FirebirdServer::password());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("bash"),
                      {test::TestDatabase::createDatabaseScript(), address, QStringLiteral("--demo"),
                       QStringLiteral("--computer-name"), QStringLiteral("CAIXA")});
        process.waitForFinished(120000);
        return process.exitCode();
    };
    ASSERT_EQ(create(), 0);
    data::DatabaseConnection connection({address, test::FirebirdServer::user(), test::FirebirdServer::password()});
    data::Query stations(connection, QStringLiteral("SELECT COUNT(*) FROM TBTODOCAIXA WHERE COMPUTADOR = 'CAIXA'"));
    stations.open();
    ASSERT_TRUE(stations.next());
    EXPECT_GT(stations.field(0).toInt(), 0);
    // The server refuses to make it twice.
    EXPECT_NE(create(), 0);
}

} // namespace
