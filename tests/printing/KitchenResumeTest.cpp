// The server program restarted under kitchen tickets, through a Firebird
// server process of the test's own (the sales database and the print
// journal beside it) and a TCP printer answering as an ESC/POS printer:
// killed between a ticket's bytes and its confirmation, pending rows of a
// table that never sends again, rows too old to print by themselves.

#include "JournalSupport.h"
#include "PrinterTestSupport.h"
#include "RpcClient.h"
#include "support/FirebirdServer.h"
#include "support/RawClient.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;
using State = AnsweringPrinter::State;

namespace {

const QString ThisPc = QStringLiteral("COZINHA-PC");
const QString AccessKey = QStringLiteral("resume-test-access-key-0123456789");

class KitchenResume : public testing::Test {
protected:
    KitchenResume()
    {
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (7, 'MARIA')"));
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
        db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, "
                               "REDUZIDO) VALUES (?, '1', 'NAO', ?, 'PIZZAS', 'ppEscPosEpson', '9600', 'NAO')"),
                {ThisPc, kitchen.path()});
        db.detach(); // the Firebird server's from now on
        port = comanda::test::freePort();
        settingsFile = comanda::test::writeServerSettings(folder.path(), address(), comanda::test::FirebirdServer::password(),
                                                          {{QStringLiteral("server/port"), port},
                                                           {QStringLiteral("server/computer-name"), ThisPc},
                                                           {QStringLiteral("server/access-key"), AccessKey},
                                                           {QStringLiteral("printing/status-timeout"), 500},
                                                           {QStringLiteral("printing/confirm-timeout"), 30000}});
        server = std::make_unique<comanda::test::ServerProcess>(settingsFile);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "server log:\n%s\n", server->log().constData());
    }

    QString address() const { return firebird.address(db.path()); }

    // A row of table `mesa` ordered `minutesAgo` minutes ago, pending.
    void row(int id, const char *produto, int mesa, int minutesAgo)
    {
        const QDateTime ordered = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, "
                            "DATA, HORA) VALUES (:p1, :p2, 7, 1, :p3, 'A', 'S', 1, :p4, :p5)"),
             {id, mesa, QLatin1String(produto), ordered.date(), ordered.time().toString(QStringLiteral("HH:mm:ss"))});
    }
    QString sel(int id) { return query(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID=:p1"), {id}).toString(); }

    void startServer() { ASSERT_TRUE(server->start()) << server->log().toStdString(); }
    void killServer() { server->kill(); }

    QJsonValue call(const QString &method, const QJsonArray &params = {})
    {
        client::RpcClient tablet;
        tablet.connectTo(QStringLiteral("127.0.0.1"), port);
        tablet.authenticate(AccessKey);
        return tablet.call(method, params);
    }

    QTemporaryDir folder;
    comanda::test::TestDatabase db;
    comanda::test::FirebirdServer firebird;
    AnsweringPrinter kitchen{AnsweringPrinter::Transport::Tcp};
    quint16 port = 0;
    QString settingsFile;
    std::unique_ptr<comanda::test::ServerProcess> server;

    void exec(const QString &sql, const QList<QVariant> &values) { firebird.run(db.path(), sql, values); }
    QVariant query(const QString &sql, const QList<QVariant> &values) { return firebird.run(db.path(), sql, values); }
};

// Killed while it waits for the printer's confirmation of a ticket whose
// bytes went out: at the next start, with no tablet, the ticket prints once
// more, opened by the reprint block, and its rows are marked printed.
TEST_F(KitchenResume, ATicketKilledBeforeItsConfirmationPrintsOnceMoreMarkedAfterTheRestart)
{
    row(1, "PIZZA CALABRESA", 12, 1);
    kitchen.setState(State::NoConfirmation); // the server waits the 30 s of its setting
    startServer();
    comanda::test::RawClient tablet(port);
    ASSERT_TRUE(tablet.connected());
    const QByteArray request =
        QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Session.Authenticate\",\"params\":[\"%1\"]}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"Server.PrintPending\",\"params\":[12]}\n")
            .arg(AccessKey)
            .toUtf8();
    ASSERT_EQ(tablet.send(request, 0, 2000), request.size());
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 1));
    killServer();
    EXPECT_EQ(sel(1), QStringLiteral("S"));

    kitchen.setState(State::Ready);
    startServer();
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 2)) << server->log().toStdString();
    for (int i = 0; i < 50 && sel(1) != QLatin1String("N"); ++i)
        QThread::msleep(100);
    EXPECT_EQ(sel(1), QStringLiteral("N"));
    const QByteArray paper = kitchen.paper();
    EXPECT_EQ(paper.count(ReprintOnPaper), 1);
    EXPECT_GT(paper.indexOf(ReprintOnPaper), paper.indexOf("PIZZA CALABRESA")) << "the second copy carries the mark";
    QThread::msleep(3000);
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 2) << "printed twice at most";
}

// Rows left pending by a stopped server print at its start without any
// tablet, unmarked (they never reached a printer); rows older than the
// stale time wait, are listed by the status method, and print on request.
TEST_F(KitchenResume, PendingRowsPrintAtStartAndStaleOnesWaitForARequest)
{
    row(1, "PIZZA CALABRESA", 12, 5);
    row(2, "PIZZA MARGHERITA", 14, 120);
    startServer();
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 1)) << server->log().toStdString();
    QThread::msleep(3000);
    EXPECT_FALSE(kitchen.paper().contains("PIZZA MARGHERITA"));
    EXPECT_FALSE(kitchen.paper().contains(ReprintOnPaper));
    EXPECT_EQ(sel(1), QStringLiteral("N"));
    EXPECT_EQ(sel(2), QStringLiteral("S"));

    const QJsonObject status = call(QStringLiteral("Server.Status")).toObject();
    const QJsonArray stale = status.value(QLatin1String("stale")).toArray();
    ASSERT_EQ(stale.size(), 1) << QJsonDocument(status).toJson().toStdString();
    EXPECT_EQ(stale.at(0).toObject().value(QLatin1String("mesa")).toString(), QStringLiteral("14"));
    EXPECT_EQ(stale.at(0).toObject().value(QLatin1String("rows")).toInt(), 1);
    EXPECT_GE(stale.at(0).toObject().value(QLatin1String("ageMinutes")).toInt(), 119);

    EXPECT_EQ(call(QStringLiteral("Server.PrintPending"), {14}), QJsonValue(true));
    EXPECT_TRUE(kitchen.waitForPaper("PIZZA MARGHERITA", 1));
    EXPECT_EQ(sel(2), QStringLiteral("N"));
    EXPECT_TRUE(call(QStringLiteral("Server.Status")).toObject().value(QLatin1String("stale")).toArray().isEmpty());
    EXPECT_EQ(call(QStringLiteral("Server.PrintPending"), {14}), QJsonValue(false));
}

} // namespace
