// The load player's kitchen checks judge what its printers printed: a row
// must reach paper at least once, print again only while its printer has
// not confirmed it, and say so on paper when it does. Each case is a run's
// worth of printed bytes for one row of one table, and the state each of
// the three checks must come to.

#include "LoadPlayerChecks.h"

#include <gtest/gtest.h>

using namespace comanda::load;

namespace {

const QString Token = QStringLiteral("K001X00001");
const QString AtLeastOnce = QStringLiteral("every acknowledged order row printed at least once");
const QString AtMostOnce = QStringLiteral("every order row printed at most once");
const QString Reprints = QStringLiteral("every row printed twice is on a ticket marked as a reprint");

// A routed kitchen ticket of table 12 with the row; a reprint starts with
// the reprint line (code page 852 has no "Ã").
QByteArray ticket(bool reprint = false)
{
    return QByteArray(reprint ? "\x1b@*** REIMPRESSAO ***\r\n" : "\x1b@") + "ORDEM PARA COZINHA\r\nMESA: 12\r\n" + Token.toLatin1()
           + " PIZZA CALABRESA\r\n\x1dV0";
}

struct Case {
    const char *name;
    QByteArray printed;
    QByteArray confirmed;      // what the printer confirmed
    QByteArray lost;           // after a cut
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
    printer.printed = c.printed;
    printer.confirmed = c.confirmed;
    printer.lost = c.lost;
    printer.confirmationRequests = c.confirmationRequests;
    if (!c.lost.isEmpty())
        printer.cutTickets = {c.printed};
    run.kitchenPrinters = {printer};
    StoredRow stored;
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
