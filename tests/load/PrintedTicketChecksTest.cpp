// The load player's kitchen checks judge what its printers printed: a row
// must reach paper at least once, print again only while its printer has
// not confirmed it, and say so on paper when it does. Each case is a run's
// worth of printed bytes for one row of one table, and the state each of
// the three checks must come to.

#include "LoadPlayerChecks.h"
#include "LoadPlayerJournal.h"
#include "LoadPlayerTickets.h"

#include <gtest/gtest.h>

using namespace comanda::load;

namespace {

const QString Token = QStringLiteral("K001X00001");
const QString AtLeastOnce = QStringLiteral("every acknowledged order row printed at least once");
const QString AtMostOnce = QStringLiteral("every order row printed at most once");
const QString Reprints = QStringLiteral("every row printed twice is on a ticket marked as a reprint");

// A routed kitchen ticket of table 12 with the row; a reprint starts with
// the reprint line (code page 852 has no "Ã").
const QByteArray ReprintBlock = QByteArrayLiteral("\x1b@\x1d"
                                                  "B\x01\x1b!0      REIMPRESSAO       \x1b!\x00\x1d"
                                                  "B\x00"
                                                  "\r\nPRIMEIRA IMPRESSAO: 18/12/26 20:15:02\r\n");

// A slip for the row, as the server prints it after a ticket, cut.
QByteArray slip(const char *title)
{
    return QByteArrayLiteral("\x1b!0") + title + QByteArrayLiteral("\x1b!\x00\r\nMESA: 12\r\n") + Token.toLatin1()
        + " PIZZA CALABRESA\r\n\x1dV0";
}

QByteArray ticket(bool reprint = false)
{
    return QByteArray(reprint ? ReprintBlock : "\x1b@") + "ORDEM PARA COZINHA\r\nMESA: 12\r\n" + Token.toLatin1()
        + " PIZZA CALABRESA\r\n\x1dV0";
}

struct Case {
    const char *name;
    QByteArray printed;
    QByteArray confirmed; // what the printer confirmed
    QByteArray lost; // after a cut
    int confirmationRequests;
    CheckResult::State atLeastOnce;
    CheckResult::State atMostOnce;
    CheckResult::State reprints;
};

RunRecord runWith(const Case &c)
{
    RunRecord run;
    RowRecord row;
    row.token = Token;
    row.group = QStringLiteral("PIZZAS");
    row.tables = {12};
    row.acknowledged = true;
    row.sendAcknowledged = true;
    run.rows = {row};
    run.routes = {{QStringLiteral("PIZZAS"), QStringLiteral("pizzas")}};
    PrinterRecord printer;
    printer.name = QStringLiteral("pizzas");
    printer.path = QStringLiteral("TCP:127.0.0.1:9100");
    printer.printed = c.printed;
    printer.confirmed = c.confirmed;
    printer.lost = c.lost;
    printer.confirmationRequests = c.confirmationRequests;
    if (!c.lost.isEmpty())
        printer.cutTickets = {c.printed};
    run.kitchenPrinters = {printer};
    StoredRow stored;
    stored.id = 1;
    stored.produto = Token + QStringLiteral(" PIZZA CALABRESA");
    stored.mesa = 12;
    stored.status = QStringLiteral("F");
    stored.sel = QStringLiteral("N");
    run.stored = {stored};
    return run;
}

CheckResult::State stateOf(const std::vector<CheckResult> &checks, const QString &name)
{
    for (const CheckResult &check : checks)
        if (check.name.startsWith(name))
            return check.state;
    ADD_FAILURE() << "no check " << name.toStdString();
    return CheckResult::NotAvailable;
}

} // namespace

TEST(PrintedTicketChecksTest, EachCheckCatchesItsOwnFault)
{
    using S = CheckResult::State;
    const QByteArray cutTicket = "\x1b@ORDEM PARA COZINHA\r\nMESA: 12\r\n";
    const std::vector<Case> cases{
        {"printed once and confirmed", ticket(), ticket(), "", 1, S::Held, S::Held, S::Held},
        {"held while out of paper, then reprinted and confirmed", ticket() + ticket(true), ticket(true), "", 2, S::Held, S::Held,
         S::Held},
        {"cut, then reprinted and confirmed", cutTicket + ticket(true), ticket(true), ticket().mid(cutTicket.size()), 2, S::Held,
         S::Held, S::Held},
        {"printed again without the reprint line", ticket() + ticket(), ticket(), "", 2, S::Held, S::Held, S::Failed},
        {"printed again after its printer confirmed it", ticket() + ticket(true), ticket() + ticket(true), "", 2, S::Held,
         S::Failed, S::Held},
        {"cut and never reprinted", cutTicket, "", ticket().mid(cutTicket.size()), 1, S::Failed, S::Held, S::Held},
        // A server that asks for no confirmation: the row lost on the cut is
        // allowed as before, a second copy is not.
        {"no confirmations, cut", cutTicket, "", ticket().mid(cutTicket.size()), 0, S::NotAvailable, S::Held, S::NotAvailable},
        {"no confirmations, printed twice", ticket() + ticket(), "", "", 0, S::NotAvailable, S::Failed, S::NotAvailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CheckResult> checks = consistencyChecks(runWith(c));
        EXPECT_EQ(stateOf(checks, AtLeastOnce), c.atLeastOnce);
        EXPECT_EQ(stateOf(checks, AtMostOnce), c.atMostOnce);
        EXPECT_EQ(stateOf(checks, Reprints), c.reprints);
    }
}

namespace {

using Outcome = comanda::printing::PrintJournal::Outcome;

// A journal ticket of the row on the printer of runWith().
JournalTicket sent(Outcome outcome)
{
    return {1, 12, QStringLiteral("TCP:127.0.0.1:9100"), QStringLiteral("TCP:127.0.0.1:9100"), outcome, {1}};
}

} // namespace

// Reading a printer's bytes back into tickets: which copies of a row there
// are, and which of them opened with the reprint block (before the title,
// after the previous ticket's last row).
TEST(PrintedTicketChecksTest, CopiesOfARowAndTheirReprintMarks)
{
    const QByteArray markedAfterLastRow = ticket() + "\r\n" + ReprintBlock.mid(2) + ticket().mid(2);
    const struct {
        const char *name;
        QByteArray printed;
        int copies;
        int marked;
    } cases[] = {
        {"nothing printed", "", 0, 0},
        {"a cut ticket: the title and table, no row", "\x1b@ORDEM PARA COZINHA\r\nMESA: 12\r\n", 0, 0},
        {"one ticket", ticket(), 1, 0},
        {"a reprint", ticket(true), 1, 1},
        {"a ticket, then its reprint", ticket() + ticket(true), 2, 1},
        {"the line after the previous ticket's last row marks the next", markedAfterLastRow, 2, 1},
        {"twice, neither marked", ticket() + ticket(), 2, 0},
        {"three copies, two marked", ticket() + ticket(true) + ticket(true), 3, 2},
        {"slips are no copies", withoutSlips(ticket() + slip("CANCELADO") + slip("ALTERADO")), 1, 0},
        {"a slip between a ticket and its reprint", withoutSlips(ticket() + slip("TRANSFERIDA") + ticket(true)), 2, 1},
        {"a slip cut short before the next ticket", withoutSlips(ticket() + slip("ALTERADO").chopped(3) + ticket()), 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<QString, RowCopies> copies = kitchenCopies(c.printed);
        const RowCopies row = copies.count(Token) ? copies.at(Token) : RowCopies{};
        EXPECT_EQ(row.copies, c.copies);
        EXPECT_EQ(row.marked, c.marked);
    }
}

// The print journal's checks: what the paper shows held against what the
// tablet was told and against the journal's tickets of the row.
TEST(PrintedTicketChecksTest, JournalChecksEachCatchTheirOwnFault)
{
    using S = CheckResult::State;
    const QString sentPrinted = QStringLiteral("every row whose send to the kitchen was answered printed at least once");
    const QString marked = QStringLiteral("every second copy of a row carries the reprint mark");
    const QString atMostTwice = QStringLiteral("no order row printed more than twice");
    const QString agrees = QStringLiteral("the print journal agrees with the paper");
    const struct {
        const char *name;
        QByteArray printed;
        std::vector<JournalTicket> journal;
        S sentPrinted, marked, atMostTwice, agrees;
    } cases[] = {
        // A case a line.
        // clang-format off
        {"printed once, confirmed", ticket(), {sent(Outcome::Confirmed)}, S::Held, S::Held, S::Held, S::Held},
        {"printed once by a printer that cannot confirm", ticket(), {sent(Outcome::Unconfirmed)}, S::Held, S::Held, S::Held, S::Held},
        {"uncertain, then reprinted marked", ticket() + ticket(true), {sent(Outcome::Uncertain), sent(Outcome::Confirmed)}, S::Held,
         S::Held, S::Held, S::Held},
        {"answered but never on paper", "", {sent(Outcome::Confirmed)}, S::Failed, S::Held, S::Held, S::Failed},
        {"reprinted without the mark", ticket() + ticket(), {sent(Outcome::Uncertain), sent(Outcome::Confirmed)}, S::Held,
         S::Failed, S::Held, S::Held},
        {"printed three times", ticket() + ticket(true) + ticket(true),
         {sent(Outcome::Uncertain), sent(Outcome::Uncertain), sent(Outcome::Confirmed)}, S::Held, S::Held, S::Failed, S::Held},
        {"a failed ticket printed after all (a cancelled job)", ticket() + ticket(), {sent(Outcome::Failed), sent(Outcome::Confirmed)},
         S::Held, S::Failed, S::Held, S::Failed},
        {"printed, never written down", ticket(), {}, S::Held, S::Held, S::Held, S::Failed},
        {"still sending after the server stopped", ticket(), {sent(Outcome::Sending)}, S::Held, S::Held, S::Held, S::Failed},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Case printed{c.name, c.printed, c.printed, "", 1, S::Held, S::Held, S::Held};
        PrintHistory history;
        history.read = true;
        history.tickets = c.journal;
        const std::vector<CheckResult> checks = journalChecks(runWith(printed), history);
        EXPECT_EQ(stateOf(checks, sentPrinted), c.sentPrinted);
        EXPECT_EQ(stateOf(checks, marked), c.marked);
        EXPECT_EQ(stateOf(checks, atMostTwice), c.atMostTwice);
        EXPECT_EQ(stateOf(checks, agrees), c.agrees);
    }
}
