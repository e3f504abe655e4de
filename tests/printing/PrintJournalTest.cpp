// The print journal on the embedded engine and through a Firebird server
// process of the test's own: made at its first use (also by two order
// servers at once), what became of each ticket, the tickets a stop left
// without an outcome, and a connection lost under it.

#include "printing/run/PrintJournal.h"
#include "support/FirebirdServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace comanda;
using namespace comanda::printing;
using Outcome = PrintJournal::Outcome;

namespace {

enum class Engine { Embedded, Server };

class PrintJournalTest : public testing::TestWithParam<Engine> {
protected:
    PrintJournalTest()
    {
        if (GetParam() == Engine::Server)
            firebird = std::make_unique<test::FirebirdServer>();
    }

    data::DatabaseSettings settings() const
    {
        const QString file = directory.filePath(QStringLiteral("comanda-journal.fdb"));
        if (!firebird)
            return {file, QStringLiteral("SYSDBA"), QStringLiteral("unused")};
        return {firebird->address(file), test::FirebirdServer::user(), test::FirebirdServer::password()};
    }

    static PrintJournal::Ticket ticket(const char *computer, int mesa, QList<int> rows)
    {
        PrintJournal::Ticket t{
            QLatin1String(computer),  mesa, QStringLiteral("TCP:10.0.0.5:9100"), QStringLiteral("TCP:10.0.0.5:9100"),
            QStringLiteral("ticket"), {}};
        for (int id : rows)
            t.rows << PrintJournal::Row{id,
                                        {QStringLiteral("1,000 PIZZA %1").arg(id), QStringLiteral("sem cebola")},
                                        {1, QStringLiteral("NAO"), 0, QStringLiteral("MARIA")}};
        return t;
    }

    static std::optional<Outcome> outcomeOf(PrintJournal &journal, const QString &computer, qint64 id)
    {
        for (const PrintJournal::Sent &sent : journal.tickets(computer)) {
            if (sent.id == id)
                return sent.outcome;
        }
        return std::nullopt;
    }

    QTemporaryDir directory;
    std::unique_ptr<test::FirebirdServer> firebird;
};

TEST_P(PrintJournalTest, KeepsWhatBecameOfEachTicketAndWhichRowsMayBeOnPaper)
{
    PrintJournal journal(settings());
    const qint64 refused = journal.recordSending(ticket("COZINHA-PC", 12, {1, 2}));
    EXPECT_TRUE(journal.firstSent({2}).has_value()) << "a ticket being sent may be on paper";
    journal.settle(refused, Outcome::Failed, QStringLiteral("Impressora TCP:10.0.0.5:9100: sem papel"));
    EXPECT_FALSE(journal.firstSent({1, 2}).has_value()) << "a ticket that never reached the printer";

    const struct {
        Outcome outcome;
        int row;
    } cases[] = {{Outcome::Confirmed, 3}, {Outcome::Unconfirmed, 4}, {Outcome::Uncertain, 5}};
    for (const auto &c : cases) {
        const qint64 id = journal.recordSending(ticket("COZINHA-PC", 12, {c.row}));
        journal.settle(id, c.outcome);
        EXPECT_EQ(outcomeOf(journal, QStringLiteral("COZINHA-PC"), id), c.outcome);
        EXPECT_TRUE(journal.firstSent({99, c.row}).has_value()) << c.row;
    }
    EXPECT_FALSE(journal.firstSent({99}).has_value());

    // Many rows at once are asked in parts.
    QList<int> many;
    for (int id = 1000; id < 1450; ++id)
        many << id;
    EXPECT_FALSE(journal.firstSent(many).has_value());
    many << 3;
    EXPECT_TRUE(journal.firstSent(many).has_value());

    EXPECT_EQ(journal.forgetBefore(QDateTime::currentDateTime().addDays(1)), 4);
    EXPECT_FALSE(journal.firstSent({3, 4, 5}).has_value());
}

// The server stopped between a ticket's bytes and its outcome: at the next
// start that computer's tickets left sending become uncertain, another
// order server's stay as they are (it may be sending them right now).
TEST_P(PrintJournalTest, TicketsLeftSendingByAStopBecomeUncertain)
{
    PrintJournal journal(settings());
    const qint64 mine = journal.recordSending(ticket("COZINHA-PC", 12, {1}));
    const qint64 theirs = journal.recordSending(ticket("BAR-PC", 14, {2}));
    EXPECT_EQ(journal.settleInterrupted(QStringLiteral("COZINHA-PC")), 1);
    EXPECT_EQ(outcomeOf(journal, QStringLiteral("COZINHA-PC"), mine), Outcome::Uncertain);
    EXPECT_EQ(outcomeOf(journal, QStringLiteral("BAR-PC"), theirs), Outcome::Sending);
    EXPECT_EQ(journal.tickets(QStringLiteral("COZINHA-PC")).value(0).rows, QList<int>{1});
    EXPECT_EQ(journal.settleInterrupted(QStringLiteral("COZINHA-PC")), 0);
}

// Two order servers start on one sales database at the same moment: both
// make (or find) the one journal, and each sees the other's tickets.
TEST_P(PrintJournalTest, TwoServersMakeOneJournalAtOnce)
{
    PrintJournal first(settings());
    PrintJournal second(settings());
    std::optional<QString> firstError;
    std::optional<QString> secondError;
    const auto send = [](PrintJournal &journal, const char *computer, int row, std::optional<QString> &error) {
        try {
            journal.recordSending(ticket(computer, 12, {row}));
        } catch (const Error &e) {
            error = e.message();
        }
    };
    std::thread a([&] { send(first, "CAIXA-PC", 1, firstError); });
    std::thread b([&] { send(second, "BAR-PC", 2, secondError); });
    a.join();
    b.join();
    EXPECT_FALSE(firstError.has_value()) << firstError.value_or(QString()).toStdString();
    EXPECT_FALSE(secondError.has_value()) << secondError.value_or(QString()).toStdString();
    EXPECT_TRUE(first.firstSent({2}).has_value());
    EXPECT_TRUE(second.firstSent({1}).has_value());
}

// What the kitchen was told of each row is its latest ticket that reached
// the printer, or its latest slip; two journals (two order servers)
// claiming the same change at once: one slip holds it, the other none.
TEST_P(PrintJournalTest, TellsWhatTheKitchenKnowsAndClaimsEachChangeOnce)
{
    PrintJournal first(settings());
    PrintJournal second(settings());
    const qint64 refused = first.recordSending(ticket("CAIXA-PC", 12, {1}));
    first.settle(refused, Outcome::Failed, QStringLiteral("sem papel"));
    EXPECT_TRUE(first.toldRows(QStringLiteral("CAIXA-PC"), QDateTime::currentDateTime().addDays(-1)).isEmpty())
        << "a ticket that never reached its printer told the kitchen nothing";
    const qint64 printed = first.recordSending(ticket("CAIXA-PC", 12, {1, 2}));
    first.settle(printed, Outcome::Confirmed);
    const QList<PrintJournal::Told> told = second.toldRows(QStringLiteral("CAIXA-PC"), QDateTime::currentDateTime().addDays(-1));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.at(0).entry, printed);
    EXPECT_EQ(told.at(0).row.facts.waiter, QStringLiteral("MARIA"));
    EXPECT_EQ(told.at(0).row.printedAs.first(), QStringLiteral("1,000 PIZZA 1"));

    PrintJournal::Ticket slip = ticket("CAIXA-PC", 12, {});
    slip.kind = QStringLiteral("slip");
    PrintJournal::Row gone = told.at(0).row;
    gone.facts.gone = true;
    std::optional<PrintJournal::Slip> slips[2];
    const auto claim = [&](PrintJournal &journal, std::optional<PrintJournal::Slip> &result) {
        result = journal.claimSlip(slip, {{printed, gone}}, [](const QList<PrintJournal::Row> &rows) {
            return QStringList{QStringLiteral("CANCELADO"), rows.first().printedAs.first()};
        });
    };
    std::thread a([&] { claim(first, slips[0]); });
    std::thread b([&] { claim(second, slips[1]); });
    a.join();
    b.join();
    ASSERT_NE(slips[0].has_value(), slips[1].has_value()) << "exactly one journal holds the change";
    const PrintJournal::Slip &held = slips[0] ? *slips[0] : *slips[1];
    EXPECT_EQ(held.document, (QStringList{QStringLiteral("CANCELADO"), QStringLiteral("1,000 PIZZA 1")}));

    const QList<PrintJournal::Told> after = first.toldRows(QStringLiteral("CAIXA-PC"), QDateTime::currentDateTime().addDays(-1));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0).entry, held.id) << "the slip is what the kitchen knows of row 1 now";
    EXPECT_TRUE(after.at(0).row.facts.gone);
    EXPECT_EQ(after.at(1).entry, printed);
    EXPECT_FALSE(first.firstSent({3}).has_value());

    EXPECT_TRUE(first.unsentDocuments(QStringLiteral("CAIXA-PC")).isEmpty()) << "a slip being sent is no unsent one";
    first.settle(held.id, Outcome::Failed, QStringLiteral("sem papel"));
    const QList<PrintJournal::Unsent> unsent = second.unsentDocuments(QStringLiteral("CAIXA-PC"));
    ASSERT_EQ(unsent.size(), 1);
    EXPECT_EQ(unsent.first().document, held.document);
    EXPECT_TRUE(second.retakeDocument(held.id));
    EXPECT_FALSE(first.retakeDocument(held.id)) << "taken by the other server";

    // A screen's paper copy is kept whole to be sent again, and never
    // counts as what the kitchen was told.
    PrintJournal::Ticket copy = ticket("CAIXA-PC", 14, {});
    copy.station = QStringLiteral("tela:cozinha");
    copy.printer = QStringLiteral("TCP:10.0.0.7");
    copy.kind = QStringLiteral("copy");
    const QStringList copied{QStringLiteral("MESA: 14"), QStringLiteral("1,000 PIZZA 9")};
    const qint64 copyId = first.recordDocument(copy, copied);
    first.settle(copyId, Outcome::Uncertain, QStringLiteral("sem papel"));
    const QList<PrintJournal::Unsent> copies = second.unsentDocuments(QStringLiteral("CAIXA-PC"));
    ASSERT_EQ(copies.size(), 1) << "the slip taken again is being sent";
    EXPECT_EQ(copies.at(0).kind, QStringLiteral("copy"));
    EXPECT_EQ(copies.at(0).mesa, 14);
    EXPECT_EQ(copies.at(0).station, QStringLiteral("tela:cozinha"));
    EXPECT_EQ(copies.at(0).printer, QStringLiteral("TCP:10.0.0.7"));
    EXPECT_EQ(copies.at(0).outcome, Outcome::Uncertain);
    EXPECT_EQ(copies.at(0).document, copied);
    EXPECT_EQ(first.toldRows(QStringLiteral("CAIXA-PC"), QDateTime::currentDateTime().addDays(-1)).size(), 2);
}

// Through a Firebird server that restarts: the one call that meets the lost
// connection fails, naming the journal; the next attaches again.
TEST_P(PrintJournalTest, AttachesAgainAfterTheServerRestarts)
{
    if (GetParam() != Engine::Server)
        GTEST_SKIP() << "the embedded engine has no connection to lose";
    PrintJournal journal(settings());
    journal.recordSending(ticket("COZINHA-PC", 12, {1}));
    firebird->stop();
    firebird->start();
    try {
        journal.firstSent({1});
    } catch (const JournalError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Diário de impressão: "))) << e.message().toStdString();
    }
    EXPECT_TRUE(journal.firstSent({1}).has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, PrintJournalTest, testing::Values(Engine::Embedded, Engine::Server),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::Embedded ? "Embedded" : "FirebirdServer";
                         });

} // namespace
