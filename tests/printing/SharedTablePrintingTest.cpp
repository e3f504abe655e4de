// Two order server programs on one sales database, through a Firebird
// server process of the test's own, printing on TCP printers that answer as
// ESC/POS printers, with an isql session playing the sales system that
// holds rows: a table sent through both at once prints once, a held row
// fails the run with a clear text and prints nothing, checks asked through
// both at once print once.

#include "OrderServers.h"
#include "PrinterTestSupport.h"
#include "support/FirebirdServer.h"
#include "support/IsqlSession.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using namespace comanda::printing::test;

namespace {

constexpr int Mesa = 12;
const QString Busy = QStringLiteral("Mesa 12 está sendo alterada por outro terminal; tente novamente");

class SharedTablePrinting : public testing::Test {
protected:
    SharedTablePrinting()
    {
        routedKitchen(db, kitchen.path());
        db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO, "
                               "USAGAVETA) VALUES (?, '1', 'SIM', ?, 'ppEscPosEpson', '9600', 'NAO', 'NAO')"),
                {ThisPc, cashier.path()});
        db.detach(); // the Firebird server's from now on
    }

    void SetUp() override
    {
        for (OrderServer *server : {&first, &second})
            ASSERT_TRUE(server->process->start()) << server->process->log().toStdString();
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (OrderServer *server : {&first, &second})
            std::fprintf(stderr, "server log:\n%s\n", server->process->log().constData());
    }

    QString address() const { return firebird.address(db.path()); }
    const OrderServer &server(int which) const { return which == 0 ? first : second; }

    // A pending row of table 12 named `produto`.
    void row(int id, const QString &produto)
    {
        firebird.run(db.path(),
                     QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, VALOR, TOTAL, STATUS, "
                                    "SEL, CODGRUPO) VALUES (:p1, :p2, 7, 1, :p3, 10, 10, 'A', 'S', 1)"),
                     {id, Mesa, produto});
    }
    int count(const QString &sql) { return firebird.run(db.path(), sql).toInt(); }

    std::unique_ptr<comanda::test::IsqlSession> salesSystem()
    {
        return std::make_unique<comanda::test::IsqlSession>(address(), comanda::test::FirebirdServer::user(),
                                                            comanda::test::FirebirdServer::password());
    }

    // Waits until `n` statements containing `text` wait in other attachments.
    void waitUntilWaiting(const QString &text, int n)
    {
        const QDeadlineTimer deadline(30000);
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                                           "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '%1'")
                                .arg(text);
        while (count(sql) < n) {
            ASSERT_FALSE(deadline.hasExpired()) << n << " statements containing " << text.toStdString() << " never waited";
            QThread::msleep(20);
        }
    }

    comanda::test::TestDatabase db;
    comanda::test::FirebirdServer firebird;
    AnsweringPrinter kitchen{AnsweringPrinter::Transport::Tcp};
    AnsweringPrinter cashier{AnsweringPrinter::Transport::Tcp};
    OrderServer first{address(), {{QStringLiteral("database/lock-timeout"), 5}}};
    OrderServer second{address(), {{QStringLiteral("database/lock-timeout"), 5}}};
};

// Twenty times, a tablet on each order server sends the same table at the
// same moment: every row reaches the paper exactly once, and neither tablet
// hears of a failure.
TEST_F(SharedTablePrinting, ATableSentThroughBothServersAtOncePrintsEachRowOnce)
{
    for (int round = 0; round < 20; ++round) {
        row(2 * round + 1, QStringLiteral("PIZZA R%1A").arg(round));
        row(2 * round + 2, QStringLiteral("PIZZA R%1B").arg(round));
        const std::array<QString, 2> answers = atOnce([&](int which) { return server(which).sendToKitchen(); });
        EXPECT_EQ(answers[0], QString()) << "round " << round;
        EXPECT_EQ(answers[1], QString()) << "round " << round;
        EXPECT_TRUE(kitchen.waitForPaper("PIZZA R" + QByteArray::number(round) + "B", 1)) << "round " << round;
    }
    const QByteArray paper = kitchen.paper();
    for (int round = 0; round < 20; ++round) {
        for (const char *half : {"A", "B"})
            EXPECT_EQ(paper.count("PIZZA R" + QByteArray::number(round) + half + " "), 1) << "round " << round << half;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE SEL='S'")), 0);
}

// The sales system holds one of the table's pending rows: the run waits at
// most the lock timeout, prints nothing, answers a text naming the table and
// leaves the printer healthy; once the row is let go the table prints once.
TEST_F(SharedTablePrinting, AHeldPendingRowFailsTheRunClearlyAndTheTablePrintsOnceAfter)
{
    row(1, QStringLiteral("PIZZA CALABRESA"));
    row(2, QStringLiteral("PIZZA MARGHERITA"));
    auto sales = salesSystem();
    sales->run(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET QTDE = QTDE WHERE ID = 2"));

    QElapsedTimer took;
    took.start();
    EXPECT_EQ(first.sendToKitchen(), Busy);
    EXPECT_LT(took.elapsed(), 15000) << "the wait is bounded by the lock timeout";
    EXPECT_EQ(kitchen.paper().count("PIZZA"), 0);
    const QJsonArray printers =
        first.answer(QStringLiteral("Server.Status"), {}).result.toObject().value(QLatin1String("printers")).toArray();
    for (const QJsonValue &printer : printers)
        EXPECT_NE(printer.toObject().value(QLatin1String("state")).toString(), QStringLiteral("failing"));
    EXPECT_FALSE(first.process->log().contains("is failing")) << "a held row is no printer's failure";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE SEL='S'")), 2);

    sales->rollback();
    EXPECT_EQ(second.sendToKitchen(), QString());
    EXPECT_EQ(first.sendToKitchen(), QString());
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA MARGHERITA", 1));
    QThread::msleep(500);
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 1);
    EXPECT_EQ(kitchen.paper().count("PIZZA MARGHERITA"), 1);
}

// A tablet on each order server asks for table 12's check at the same
// moment (both requests filed before either run takes them): one check is
// printed, both tablets are answered without an error, and no request is
// left behind.
TEST_F(SharedTablePrinting, ChecksAskedThroughBothServersAtOncePrintOnce)
{
    row(1, QStringLiteral("PIZZA CALABRESA"));
    firebird.run(db.path(), QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='N'"));
    // A report of the sales system left open keeps the space of the requests
    // deleted in earlier rounds: each round's requests are stored after the
    // held one, where the runs waiting for it find them.
    auto report = salesSystem();
    report->run(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1"));
    for (int round = 0; round < 5; ++round) {
        // A request of the table left by an earlier call, held by the sales
        // system until both tablets' runs wait for it.
        firebird.run(db.path(), QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS) VALUES ('12', 1)"));
        auto sales = salesSystem();
        sales->run(QStringLiteral("UPDATE TBIMPRIME1 SET PESSOAS = 1"));
        std::array<QString, 2> answers;
        std::thread tablets([&] { answers = atOnce([&](int which) { return server(which).askForCheck(); }); });
        waitUntilWaiting(QStringLiteral("DELETE FROM TBIMPRIME1"), 2);
        sales->rollback();
        tablets.join();
        EXPECT_EQ(answers[0], QString()) << "round " << round;
        EXPECT_EQ(answers[1], QString()) << "round " << round;
        ASSERT_TRUE(cashier.waitForPaper("CONFERENCIA DA MESA", round + 1)) << "round " << round;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")), 0) << "round " << round;
        QThread::msleep(300);
        EXPECT_EQ(cashier.paper().count("CONFERENCIA DA MESA"), round + 1) << "round " << round;
    }
}

} // namespace
