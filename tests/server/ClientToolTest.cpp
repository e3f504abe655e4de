// The command-line client as an installer runs it against a real server.

#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace comanda;

namespace {

struct ClientRun {
    int exitCode;
    QString out;
    QString err;
};

class ClientTool : public ::testing::Test {
protected:
    ClientRun client(const QStringList &args)
    {
        QProcess process;
        process.start(QDir(test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")),
                      QStringList{QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--key"),
                                  QLatin1String(test::TestServer::AccessKey)}
                          + args);
        process.waitForFinished(30000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    test::TestDatabase db;
    test::TestServer server{test::moduleConfigFor(db.path())};
};

} // namespace

TEST_F(ClientTool, CallsMethodsAndOpensAndExecutesProviders)
{
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));

    EXPECT_EQ(client({QStringLiteral("TrataValor"), QStringLiteral("L"), QStringLiteral("1234,5")}).out, QStringLiteral("1234,500\n"));

    ClientRun run = client({QStringLiteral("open"), QStringLiteral("dsgrupos")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("ID  DESCRICAO\n--  ---------\n2   BEBIDAS\n1   PIZZAS\n(2 rows)\n"));

    // Kitchen orders split by group and no station on this computer: the run prints nothing.
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO) VALUES ('SIM')"));
    run = client({QStringLiteral("execute"), QStringLiteral("dsImprime"), QStringLiteral("p1=12")});
    EXPECT_EQ(run.out, QStringLiteral("1 row(s) affected\n"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT MESA FROM TBIMPRIME")).toInt(), 12);

    run = client({QStringLiteral("params"), QStringLiteral("dspResumo")});
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("P1 text(5)\nP2 integer\n"))) << run.out.toStdString();

    run = client({QStringLiteral("open"), QStringLiteral("dsNada")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Provider not exported: dsNada\n"));
}
