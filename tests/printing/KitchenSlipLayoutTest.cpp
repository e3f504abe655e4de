// Kitchen slips as pure values: which changes of printed rows give a slip,
// and the slip's lines in both widths and on a plain-text station.

#include "printing/kitchen/KitchenComposing.h"
#include "printing/kitchen/KitchenSlips.h"

#include <gtest/gtest.h>

using namespace comanda::printing;
using namespace comanda::printing::kitchen;

namespace {

using Current = KitchenReader::CurrentRow;

// Row 5 of table 12, told as 2 of a whole pizza on the kitchen's ticket 40.
PrintJournal::Told told(const QString &half = QStringLiteral("NAO"), int idPizza = 0)
{
    // The fact 2 and the printed "2,000" are the same quantity, so a current row with quantity 2
    // counts as unchanged. An empty half together with an idPizza, as in told(QString(), 4),
    // stands for the second half of a pizza.
    return {40,
            12,
            QStringLiteral("TCP:10.0.0.9:9100"),
            {5, {QStringLiteral("<e></ae>2,000 PIZZA CALABRESA</e>")}, {2, half, idPizza, QStringLiteral("MARIA")}}};
}

// One row's story: what the kitchen was told, what the row is now, and the change expected from
// comparing the two. Both optionals use "nothing" as a value of its own, so a deleted row and an
// expected silence need no extra flags.
struct ChangeCase {
    const char *name;
    PrintJournal::Told told;
    std::optional<Current> now; // nothing: the row was deleted
    std::optional<SlipKind> kind; // nothing: no slip
    // The table the change is expected to carry: the row's current one, so 14 and not 12 once the
    // row has moved.
    int mesa = 12;
    QString note;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ChangeCase; without it a case would be shown as raw bytes.
void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SlipChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(SlipChanges, AreFoundFromWhatTheKitchenWasTold)
{
    const ChangeCase &c = GetParam();
    // The key is the ID of the row that told() gives. A deleted row is one whose key is absent, so
    // nothing is inserted for it.
    QHash<int, Current> current;
    if (c.now)
        current.insert(5, *c.now);
    const QList<SlipChange> changes = slipChanges({c.told}, current);
    // Returns before the kind is dereferenced below: a case without one is complete once the list
    // is known to be empty.
    if (!c.kind) {
        EXPECT_TRUE(changes.isEmpty());
        return;
    }
    // A wrong count ends the test here, since first() must not be called on an empty list.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().kind, *c.kind);
    EXPECT_EQ(changes.first().mesa, c.mesa);
    EXPECT_EQ(changes.first().note, c.note);
    EXPECT_EQ(changes.first().told.entry, 40);
}

// The kitchen already knows that this row is gone: with the fact set, its absence from the current
// rows gives no second slip.
PrintJournal::Told gone()
{
    PrintJournal::Told t = told();
    t.row.facts.gone = true;
    return t;
}

// A lower quantity gives a slip (2 to 1, "QTDE 1,000"), a higher one (2 to 3) none. Two
// differences in one row share one slip, their notes joined by "; ". For a second half, keeping
// idPizza 4 is no change although its half goes from empty to "NAO", while idPizza 0 means that it
// became a whole pizza. The last case differs from the first just in the final flag of the current
// row, and expects silence too.
INSTANTIATE_TEST_SUITE_P(
    Rows, SlipChanges,
    testing::Values(ChangeCase{"unchanged", told(), Current{12, 2, "NAO", 0, true}, std::nullopt, 12, {}},
                    ChangeCase{"deleted", told(), std::nullopt, SlipKind::Cancelled, 12, {}},
                    ChangeCase{"deletedAndToldAlready", gone(), std::nullopt, std::nullopt, 12, {}},
                    ChangeCase{"lowered", told(), Current{12, 1, "NAO", 0, true}, SlipKind::Changed, 12, "AGORA: QTDE 1,000"},
                    ChangeCase{"raised", told(), Current{12, 3, "NAO", 0, true}, std::nullopt, 12, {}},
                    ChangeCase{"madeHalfAndHalf", told(), Current{12, 2, "SIM", 0, true}, SlipKind::Changed, 12,
                               "AGORA: MEIA A MEIA"},
                    ChangeCase{"secondHalfMadeWhole", told(QString(), 4), Current{12, 2, "NAO", 0, true}, SlipKind::Changed, 12,
                               "AGORA: PIZZA INTEIRA"},
                    ChangeCase{"secondHalfUnchanged", told(QString(), 4), Current{12, 2, "NAO", 4, true}, std::nullopt, 12, {}},
                    ChangeCase{"loweredAndHalved", told(), Current{12, 1, "SIM", 0, true}, SlipKind::Changed, 12,
                               "AGORA: QTDE 1,000; AGORA: MEIA A MEIA"},
                    ChangeCase{"moved", told(), Current{14, 2, "NAO", 0, true}, SlipKind::Moved, 14, {}},
                    ChangeCase{"tableClosed", told(), Current{12, 2, "NAO", 0, false}, std::nullopt, 12, {}}));

// Both rows of one pizza, cancelled together. Each carries the same three lines, and
// TitlesAndHeading expects them once on the slip: what rows 5 and 6 share must not print twice.
QList<SlipChange> pizza()
{
    PrintJournal::Told first = told(QStringLiteral("SIM"));
    first.row.printedAs = QStringList{QStringLiteral("<e></ae>1,000 MEIA CALABRESA</e>"), QString(),
                                      QStringLiteral("<e></ae>1,000 MEIA MUSSARELA</e>")};
    PrintJournal::Told second = first;
    second.row.id = 6;
    return {{SlipKind::Cancelled, first, 12, first.row.facts, {}}, {SlipKind::Cancelled, second, 12, second.row.facts, {}}};
}

// The waiter's name contains a tag, which lets TitlesAndHeading check that free text does not act
// as markup. The table before the change is fixed at 12; `to` differs from it for a transfer.
SlipHeading heading(SlipKind kind, int to = 12)
{
    return {kind, 12, to, QStringLiteral("MARIA <n>"), QStringLiteral("18/12/26"), QStringLiteral("20:15:02")};
}

} // namespace

TEST(KitchenSlipLayout, TitlesAndHeading)
{
    EXPECT_EQ(slipTitle(heading(SlipKind::Cancelled)), QStringLiteral("CANCELADO"));
    EXPECT_EQ(slipTitle(heading(SlipKind::Changed)), QStringLiteral("ALTERADO"));
    EXPECT_EQ(slipTitle(heading(SlipKind::Moved, 14)), QStringLiteral("TRANSFERIDA MESA 12 → 14"));

    const QStringList lines = slipLines(heading(SlipKind::Cancelled), pizza(), Layout::Normal, Fonts::Printed);
    const QStringList expected{
        QStringLiteral("</fn></ce><e><a>CANCELADO</a></e>"),
        QStringLiteral("</fn></ae><n>MESA: 12</n>"),
        QStringLiteral("GARCOM: MARIA \uE03Cn\uE03E"),
        QStringLiteral("HORA: 18/12/26 - 20:15:02"),
        QStringLiteral("<e></ae>1,000 MEIA CALABRESA</e>"),
        QString(),
        QStringLiteral("<e></ae>1,000 MEIA MUSSARELA</e>"),
        QString(47, QLatin1Char('-')),
        QString(),
    };
    // The sizes have to agree first, because the loop reads the lines by the indexes of expected.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join('|').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The waiter's line is compared by its start alone, which leaves open how the angle
        // brackets are replaced; the check after the loop covers the tag itself.
        if (i == 2)
            EXPECT_TRUE(lines.at(i).startsWith(QStringLiteral("GARCOM: MARIA "))) << "the waiter's name is free text";
        else
            EXPECT_EQ(lines.at(i), expected.at(i)) << i;
    }
    EXPECT_FALSE(lines.at(2).contains(QStringLiteral("<n>"))) << "a tag in a name never prints as one";
}

// The transfer's title keeps "MESA 12 → 14" whole: the arrow prints as
// "->", so the title is 25 columns, one more than a double-width line.
TEST(KitchenSlipLayout, ATransferTitleBreaksAfterItsFirstWord)
{
    const QStringList lines = slipLines(heading(SlipKind::Moved, 14), pizza(), Layout::Reduced, Fonts::Printed);
    EXPECT_EQ(lines.at(0), QStringLiteral("</fn></ce><e><a>TRANSFERIDA</a></e>"));
    EXPECT_EQ(lines.at(1), QStringLiteral("</fn></ce><e><a>MESA 12 → 14</a></e>"));
    // The table line names the destination; the old table stands in the title alone.
    EXPECT_EQ(lines.at(2), QStringLiteral("</fn></ae><n>MESA: 14</n>"));

    // Without double width the title's 25 columns fit the 47 of the normal layout, so it stays
    // whole between two rules. Trimming it leaves its indentation open.
    const QStringList plain = slipLines(heading(SlipKind::Moved, 14), pizza(), Layout::Normal, Fonts::Plain);
    EXPECT_EQ(plain.at(0), QString(47, QLatin1Char('=')));
    EXPECT_EQ(plain.at(1).trimmed(), QStringLiteral("TRANSFERIDA MESA 12 → 14")) << "one line where no font doubles it";
    EXPECT_EQ(plain.at(2), QString(47, QLatin1Char('=')));
    EXPECT_EQ(plain.at(3), QStringLiteral("</ae>MESA: 14")) << "only the driver's own alignment tag stays";
}

TEST(KitchenSlipLayout, AChangedRowShowsWhatItIsNow)
{
    PrintJournal::Told t = told();
    // The change comes from slipChanges() instead of being written by hand, so the note is
    // followed from the comparison to the printed line. The row's own line keeps the old "2,000".
    const QList<SlipChange> changes = slipChanges({t}, {{5, Current{12, 1, "NAO", 0, true}}});
    const QStringList lines = slipLines(heading(SlipKind::Changed), changes, Layout::Normal, Fonts::Printed);
    const qsizetype row = lines.indexOf(QStringLiteral("<e></ae>2,000 PIZZA CALABRESA</e>"));
    // indexOf gives -1 for a missing line, and the next check reads the line after the one found.
    ASSERT_GE(row, 0);
    EXPECT_EQ(lines.at(row + 1), QStringLiteral("<n>AGORA: QTDE 1,000</n>"));
}

// Each half of a pizza is told with its own lines, so a slip of one half
// shows that half alone; together they are the ticket's lines.
TEST(KitchenSlipLayout, EachHalfOfAPizzaIsToldWithItsOwnLines)
{
    PendingItem pizza;
    pizza.id = 3;
    pizza.waiter = QStringLiteral("MARIA");
    pizza.quantity = 1;
    pizza.item = TicketItem{QStringLiteral("1,000"), QStringLiteral("PIZZA QUATRO QUEIJOS"), {}, {}, {}, true};
    pizza.halfAndHalf = true;
    pizza.secondHalf = TicketItem{QStringLiteral("1,000"), QStringLiteral("PIZZA PORTUGUESA"), {}, {}, {}, true};
    pizza.secondHalfId = 4;
    pizza.secondHalfQuantity = 1;
    const Ticket ticket =
        composeTicket(TicketFrame{Mode::Routed, Layout::Normal, {}, false, Fonts::Printed}, {pizza}, KitchenParameters{});
    ASSERT_EQ(ticket.printedAs.size(), 2);
    const QString first = ticket.printedAs.at(0).lines.join('\n');
    const QString second = ticket.printedAs.at(1).lines.join('\n');
    EXPECT_TRUE(first.contains(QStringLiteral("QUATRO")) && !first.contains(QStringLiteral("PORTUGUESA")));
    EXPECT_TRUE(second.contains(QStringLiteral("PORTUGUESA")) && !second.contains(QStringLiteral("QUATRO")));
    // The lines of both halves, joined by one line break, have to occur in the ticket as a single
    // run: nothing may print between them that belongs to neither half.
    EXPECT_TRUE(ticket.lines.join('\n').contains(first + '\n' + second));
    EXPECT_EQ(ticket.printedAs.at(0).facts.half, QStringLiteral("SIM"));
    EXPECT_EQ(ticket.printedAs.at(1).facts.half, QString());
    // The second half points at the ID of the first, 3, and its half is empty. The secondHalf
    // cases of SlipChanges start from facts of this form.
    EXPECT_EQ(ticket.printedAs.at(1).facts.idPizza, 3);
    EXPECT_EQ(ticket.printedAs.at(1).facts.waiter, QStringLiteral("MARIA"));
}
