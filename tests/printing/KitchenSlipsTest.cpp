// Kitchen slips through real order server programs on a Firebird server
// process, printing on TCP printers that answer as ESC/POS printers: a
// printed row deleted, lowered, changed in its half or moved gives the
// station a slip; a row never printed gives none; a failing printer's slip
// goes to the backup or waits for the printer; a change made by the sales
// system is found by the periodic sweep; two order servers print a slip
// once. Reprints open with the inverted block, as does a slip sent again
// that may be on paper already.

#include "OrderServers.h"
#include "PrinterTestSupport.h"
#include "support/FirebirdServer.h"
#include "support/TestDatabase.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing::test;

namespace {

const QByteArray FirstPrint = "PRIMEIRA IMPRESSAO: ";

class KitchenSlips : public testing::Test {
protected:
    KitchenSlips()
    {
        routedKitchen(db, kitchen.path());
        db.detach(); // the Firebird server's from now on
    }

    void SetUp() override { ASSERT_TRUE(first.process->start()) << first.process->log().toStdString(); }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "server log:\n%s\n", first.process->log().constData());
    }

    QString address() const { return firebird.address(db.path()); }

    // A pending row of `mesa`, ordered now or (`stale`) so long ago that
    // only a tablet's request prints it, never the server by itself.
    void row(int id, int mesa, const QString &produto, bool stale = false)
    {
        firebird.run(db.path(),
                     QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, VALOR, TOTAL, STATUS, "
                                    "SEL, CODGRUPO, MEIAPIZZA, DATA, HORA) VALUES (:p1, :p2, 7, 2, :p3, 10, 10, 'A', 'S', 1, "
                                    "'NAO', :p4, :p5)"),
                     {id, mesa, produto, QDate::currentDate().addDays(stale ? -1 : 0),
                      QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))});
    }
    // A row printed on the kitchen's ticket of its table.
    void printed(int id, int mesa, const QByteArray &produto)
    {
        row(id, mesa, QString::fromLatin1(produto));
        ASSERT_EQ(first.sendToKitchen(mesa), QString());
        ASSERT_EQ(kitchen.paper().count(produto + " "), 1) << produto.constData();
    }
    int count(const QString &sql) { return firebird.run(db.path(), sql).toInt(); }

    comanda::test::TestDatabase db;
    comanda::test::FirebirdServer firebird;
    AnsweringPrinter kitchen{AnsweringPrinter::Transport::Tcp};
    AnsweringPrinter backup{AnsweringPrinter::Transport::Tcp};
    OrderServer first{address(), {{QStringLiteral("printing/backup-printers"), kitchen.path() + " > " + backup.path()}}};
};

struct SlipCase {
    const char *name;
    QString provider;
    QJsonArray params;
    QByteArray title; // as the slip prints it
    QByteArray note; // what the row is now, when the slip says
    QString after; // the row in the database after the statement
};

// Each change of a printed row, made by a tablet, prints its slip on the
// station before the tablet's statement returns: the title, the table, the
// waiter and the row as the ticket showed it. The statement does what it
// always did.
TEST_F(KitchenSlips, EachChangeOfAPrintedRowGivesItsSlip)
{
    const QList<SlipCase> cases{
        {"deleted",
         QStringLiteral("dsDeletaItem"),
         {1},
         "CANCELADO",
         {},
         QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE ID=1")},
        {"lowered",
         QStringLiteral("dspAltMeia"),
         {10.0, 10.0, QStringLiteral("NAO"), 0, 1.0, 2},
         "ALTERADO",
         "AGORA: QTDE 1,000",
         QStringLiteral("SELECT QTDE FROM TBCOMANDA_DETALHE WHERE ID=2")},
        {"halved",
         QStringLiteral("dspAltMeia"),
         {5.0, 10.0, QStringLiteral("SIM"), 0, 2.0, 3},
         "ALTERADO",
         "AGORA: MEIA A MEIA",
         QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE ID=3 AND MEIAPIZZA='SIM'")},
        {"moved",
         QStringLiteral("dsTransfere"),
         {17, 4},
         "MESA 4 -> 17",
         {},
         QStringLiteral("SELECT MESA FROM TBCOMANDA_DETALHE WHERE ID=4")},
    };
    const QStringList after{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("17")};
    for (int i = 0; i < cases.size(); ++i) {
        const SlipCase &c = cases.at(i);
        const QByteArray produto = "PIZZA " + QByteArray(c.name).toUpper();
        printed(i + 1, i + 1, produto);
        const qsizetype before = kitchen.paper().size();
        EXPECT_EQ(first.execute(c.provider, c.params), QString()) << c.name;
        EXPECT_EQ(firebird.run(db.path(), c.after).toString(), after.at(i)) << c.name;
        const QByteArray slip = kitchen.paper().mid(before);
        EXPECT_TRUE(slip.contains(c.title)) << c.name << ": " << slip.constData();
        EXPECT_TRUE(slip.contains("MESA: " + QByteArray::number(i == 3 ? 17 : i + 1))) << c.name;
        EXPECT_TRUE(slip.contains("GARCOM: MARIA")) << c.name;
        EXPECT_TRUE(slip.contains("2,000 " + produto)) << c.name << ": the row as its ticket showed it";
        EXPECT_TRUE(c.note.isEmpty() || slip.contains(c.note)) << c.name;
        EXPECT_TRUE(slip.contains("\x1dV")) << c.name << ": the slip is cut";
    }
    EXPECT_TRUE(kitchen.paper().contains("TRANSFERIDA")) << "the transfer's title";
    EXPECT_EQ(backup.paper().size(), 0);
    // The kitchen was told: nothing more of these rows comes later.
    QThread::msleep(6000);
    for (const char *title : {"CANCELADO", "ALTERADO", "TRANSFERIDA"})
        EXPECT_EQ(kitchen.paper().count(title), std::string_view(title) == "ALTERADO" ? 2 : 1) << title;
}

// Rows never printed give no slip, whatever happens to them; a change of
// a printed row afterwards does.
TEST_F(KitchenSlips, RowsNeverPrintedGiveNoSlip)
{
    row(1, 12, QStringLiteral("PIZZA PENDENTE"), true);
    row(2, 12, QStringLiteral("PIZZA OUTRA"), true);
    row(3, 12, QStringLiteral("PIZZA MAIS UMA"), true);
    EXPECT_EQ(first.execute(QStringLiteral("dsDeletaItem"), {1}), QString());
    EXPECT_EQ(first.execute(QStringLiteral("dspAltMeia"), {10.0, 10.0, QStringLiteral("SIM"), 0, 1.0, 2}), QString());
    EXPECT_EQ(first.execute(QStringLiteral("dsTransfere"), {14, 12}), QString());
    printed(4, 20, "PIZZA IMPRESSA");
    EXPECT_EQ(first.execute(QStringLiteral("dsDeletaItem"), {4}), QString());
    const QByteArray paper = kitchen.paper();
    EXPECT_EQ(paper.count("CANCELADO"), 1);
    EXPECT_EQ(paper.count("ALTERADO"), 0);
    EXPECT_EQ(paper.count("TRANSFERIDA"), 0);
    EXPECT_EQ(paper.count("PENDENTE"), 0);
    EXPECT_EQ(paper.count("PIZZA IMPRESSA"), 2);
}

// The sales system deletes a printed row: no tablet of this server acted,
// and the server's sweep prints the slip.
TEST_F(KitchenSlips, AChangeMadeElsewhereIsFoundBySweep)
{
    printed(1, 12, "PIZZA CALABRESA");
    firebird.run(db.path(), QStringLiteral("DELETE FROM TBCOMANDA_DETALHE WHERE ID=1"));
    EXPECT_TRUE(kitchen.waitForPaper("CANCELADO", 1));
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 2);
}

// The station's printer runs out of paper: its slip goes to the backup
// printer with the lines naming the printer it was meant for; without a
// backup that works it waits and prints once the printer is back.
TEST_F(KitchenSlips, AFailingPrintersSlipGoesToTheBackupOrWaitsForThePrinter)
{
    printed(1, 12, "PIZZA CALABRESA");
    printed(2, 13, "PIZZA MARGHERITA");
    kitchen.setState(AnsweringPrinter::State::PaperOut);
    EXPECT_EQ(first.execute(QStringLiteral("dsDeletaItem"), {1}), QString()) << "the tablet's statement never fails for a slip";
    EXPECT_TRUE(backup.paper().contains("CANCELADO"));
    EXPECT_TRUE(backup.paper().contains("IMPRESSORA FORA"));
    EXPECT_TRUE(backup.paper().contains("PIZZA CALABRESA"));

    backup.setState(AnsweringPrinter::State::PaperOut);
    EXPECT_EQ(first.execute(QStringLiteral("dsDeletaItem"), {2}), QString());
    EXPECT_FALSE(backup.paper().contains("PIZZA MARGHERITA"));
    kitchen.setState(AnsweringPrinter::State::Ready);
    EXPECT_TRUE(kitchen.waitForPaper("CANCELADO", 1, 40s)) << "the slip waited for its printer";
    EXPECT_TRUE(kitchen.paper().contains("PIZZA MARGHERITA"));
    QThread::msleep(6000);
    EXPECT_EQ(kitchen.paper().count("CANCELADO"), 1);
    EXPECT_EQ(backup.paper().count("CANCELADO"), 1);
}

// A slip that may be on paper (its confirmation never came) while the
// backup fails too is sent again once the printer answers, opened by the
// reprint block: the cook does not take the second copy for a second change.
TEST_F(KitchenSlips, ASlipThatMayBeOnPaperPrintsAgainMarked)
{
    printed(1, 12, "PIZZA CALABRESA");
    kitchen.dropAtNextConfirmation();
    backup.setState(AnsweringPrinter::State::PaperOut);
    EXPECT_EQ(first.execute(QStringLiteral("dsDeletaItem"), {1}), QString());
    ASSERT_TRUE(kitchen.waitForPaper("CANCELADO", 2, 40s)) << "sent again once the printer answers";
    const QByteArray paper = kitchen.paper();
    const qsizetype once = paper.indexOf("CANCELADO");
    const qsizetype again = paper.lastIndexOf("CANCELADO");
    EXPECT_FALSE(paper.left(once).contains(FirstPrint)) << "the first copy is no reprint";
    EXPECT_TRUE(paper.mid(once, again - once).contains(FirstPrint)) << "the second opens with the block";
    QThread::msleep(6000);
    EXPECT_EQ(kitchen.paper().count("CANCELADO"), 2) << "and it is the last";
    EXPECT_FALSE(backup.paper().contains("CANCELADO"));
}

// Two order servers on the database: rows deleted through either one's
// tablets and by the sales system, each server's sweep looking too, give
// each slip once.
TEST_F(KitchenSlips, TwoOrderServersPrintEachSlipOnce)
{
    OrderServer second{address(), {}};
    ASSERT_TRUE(second.process->start()) << second.process->log().toStdString();
    const int rounds = 6;
    for (int round = 0; round < rounds; ++round)
        printed(round + 1, 12 + round, "PIZZA R" + QByteArray::number(round));
    for (int round = 0; round < rounds; ++round) {
        if (round % 3 == 2)
            firebird.run(db.path(), QStringLiteral("DELETE FROM TBCOMANDA_DETALHE WHERE ID=%1").arg(round + 1));
        else
            EXPECT_EQ((round % 3 == 0 ? first : second).execute(QStringLiteral("dsDeletaItem"), {round + 1}), QString());
    }
    ASSERT_TRUE(kitchen.waitForPaper("CANCELADO", rounds, 30s)) << second.process->log().constData();
    QThread::msleep(7000); // more than a sweep of both servers
    const QByteArray paper = kitchen.paper();
    EXPECT_EQ(paper.count("CANCELADO"), rounds);
    for (int round = 0; round < rounds; ++round)
        EXPECT_EQ(paper.count("PIZZA R" + QByteArray::number(round) + " "), 2) << round;
}

// With slips turned off in the settings, neither a tablet's change nor the
// sweep prints one.
TEST_F(KitchenSlips, TheSettingTurnsSlipsOff)
{
    first.process->stop();
    OrderServer quiet{address(), {{QStringLiteral("printing/slips"), false}}};
    ASSERT_TRUE(quiet.process->start()) << quiet.process->log().toStdString();
    row(1, 12, QStringLiteral("PIZZA CALABRESA"));
    ASSERT_EQ(quiet.sendToKitchen(12), QString());
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 1));
    EXPECT_EQ(quiet.execute(QStringLiteral("dsDeletaItem"), {1}), QString());
    QThread::msleep(6000); // more than a sweep
    EXPECT_EQ(kitchen.paper().count("CANCELADO"), 0);
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 1);
}

// The waiter's reprint (dspReimp) opens with the inverted block and the
// time of the first print; a new order never carries it.
TEST_F(KitchenSlips, AReprintOpensWithTheBlockAndANewOrderNever)
{
    printed(1, 12, "PIZZA CALABRESA");
    EXPECT_EQ(kitchen.paper().count(ReprintOnPaper), 0);
    EXPECT_EQ(first.execute(QStringLiteral("dspReimp"), {1}), QString());
    EXPECT_EQ(first.sendToKitchen(12), QString());
    const QByteArray paper = kitchen.paper();
    ASSERT_EQ(paper.count(ReprintOnPaper), 1);
    const qsizetype bar = paper.indexOf(ReprintOnPaper);
    EXPECT_LT(bar, paper.indexOf("ORDEM PARA COZINHA", bar)) << "the block opens the ticket";
    EXPECT_EQ(paper.mid(bar).count("PIZZA CALABRESA"), 1);
    EXPECT_TRUE(paper.mid(bar, 200).contains(FirstPrint + QDate::currentDate().toString(QStringLiteral("dd/MM/yy")).toLatin1()));

    row(2, 12, QStringLiteral("PIZZA NOVA"));
    EXPECT_EQ(first.sendToKitchen(12), QString());
    EXPECT_EQ(kitchen.paper().count(ReprintOnPaper), 1) << "a new order is no reprint";
    EXPECT_EQ(kitchen.paper().count("REIMPRESS"), 1);
}

} // namespace
