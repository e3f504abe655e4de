// The kitchen ticket's lines as pure values: headers, item and half blocks,
// trailers and the plain-text tag removal, in both widths.

#include "common/Error.h"
#include "printing/driver/TextFallbacks.h"
#include "printing/kitchen/KitchenComposing.h"
#include "printing/kitchen/KitchenTicketLayout.h"
#include "printing/run/PlainText.h"

#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing::kitchen;

namespace {

// Runs of a character are written by their count, so an expected line shows its width: 47 or 38
// for a rule, the columns left over for padding.
QString n(int count, char c)
{
    return QString(count, QLatin1Char(c));
}

// Each value here fits on one line in both layouts, so Headers sees one line per value;
// LongHeaderValuesWrapWithTheirTags replaces three of them with longer ones.
TicketHeading heading()
{
    TicketHeading h;
    h.table = QStringLiteral("12");
    h.date = QStringLiteral("05/03/26");
    h.time = QStringLiteral("19:07:45");
    h.waiter = QStringLiteral("MARIA");
    h.group = QStringLiteral("PIZZAS");
    h.company = QStringLiteral("CANTINA DA SERRA");
    return h;
}

// The quantity has 5 characters, which with its space makes the usual 6-column quantity. The
// closing false says that the item is not a pizza half.
TicketItem item(const QString &product, const QString &detail = {}, QStringList extras = {}, QStringList removals = {})
{
    return TicketItem{QStringLiteral("1,000"), product, detail, std::move(extras), std::move(removals), false};
}

} // namespace

TEST(KitchenTicketLayout, TextOperationsAndWidths)
{
    // cutTo leaves a short text short, and padTo leaves a long one long; fitTo cuts where padTo
    // would not.
    EXPECT_EQ(cutTo(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(cutTo(QStringLiteral("ab"), 3), QStringLiteral("ab"));
    EXPECT_EQ(padTo(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(padTo(QStringLiteral("abcde"), 4), QStringLiteral("abcde"));
    EXPECT_EQ(fitTo(QStringLiteral("abcde"), 4), QStringLiteral("abcd"));
    // The comparison is exact: "NAO" alone among these gives the normal layout, while an empty
    // setting and a lower-case "nao" fall to the reduced one.
    EXPECT_EQ(layoutFor(QStringLiteral("NAO")), Layout::Normal);
    for (const char *other : {"SIM", "", "nao"})
        EXPECT_EQ(layoutFor(QLatin1String(other)), Layout::Reduced) << other;
    EXPECT_EQ(lineWidth(Layout::Normal), 47);
    EXPECT_EQ(lineWidth(Layout::Reduced), 38);
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 7, 45));
    EXPECT_EQ(ticketDate(when), QStringLiteral("05/03/26"));
    EXPECT_EQ(ticketTime(when), QStringLiteral("09:07:45"));
}

// The lines are compared character by character, tags included. The order of the closing tags,
// <ce> beside </ce>, and the padding of the column headings differ between the four headers, so a
// change that makes them uniform fails here.
TEST(KitchenTicketLayout, Headers)
{
    EXPECT_EQ(
        routedHeader(Layout::Normal, heading()),
        (QStringList{"</fn></ce><e><n>ORDEM PARA COZINHA</e></n>", "</fn><ce><e><n>MESA: 12</e></n>", "DATA: 05/03/26 - 19:07:45",
                     "GARCOM: MARIA", "<e><n>GRUPO: PIZZAS</e></n>", n(47, '-'),
                     "******************* PRODUTOS ******************", "QTDE       DESCRICAO DO PRODUTO                "}));
    EXPECT_EQ(routedHeader(Layout::Reduced, heading()),
              (QStringList{"</fn><e><n>ORDEM PARA COZINHA</e></n>", "</fn><e><n>MESA: 12</e></n>", "DATA: 05/03/26 - 19:07:45",
                           "GARCOM: MARIA", "<e><n>GRUPO: PIZZAS</n></e>", n(38, '-'), "*************** PRODUTOS *************",
                           "QTDE  DESCRICAO DO PRODUTO"}));
    EXPECT_EQ(groupHeading(Layout::Normal, QStringLiteral("BEBIDAS")),
              (QStringList{"</fn></ae>" + n(47, '-'), "<e><n>GRUPO: BEBIDAS</n></e>", "</fn></ae>" + n(47, '-')}));
    EXPECT_EQ(groupHeading(Layout::Reduced, QStringLiteral("BEBIDAS")),
              (QStringList{"</fn></ae>" + n(38, '-'), "<e><n>GRUPO: BEBIDAS</n></e>", "</fn></ae>" + n(38, '-')}));
    EXPECT_EQ(singleTicketHeader(Layout::Normal, heading()),
              (QStringList{n(47, '-'), "</fn></ce><n>CANTINA DA SERRA</N>", "</fn>" + n(47, '-'),
                           "</fn></ce><e><n>ORDEM PARA COZINHA</e></n>", "</fn><ce><e><n>MESA: 12</e></n>", n(47, '-'),
                           "DATA: 05/03/26 - 19:07:45", "GARCOM: MARIA", n(47, '-'),
                           "******************* PRODUTOS ******************", "QTDE  DESCRICAO DO PRODUTO", n(47, '-')}));
    EXPECT_EQ(singleTicketHeader(Layout::Reduced, heading()),
              (QStringList{n(38, '-'), "</fn></ce><n>CANTINA DA SERRA</N>", "</fn>" + n(38, '-'),
                           "</fn></ce><e><n>ORDEM PARA COZINHA</e></n>", "</fn><ce><e><n>MESA: 12</e></n>",
                           "DATA: 05/03/26 - 19:07:45", "GARCOM: MARIA", n(38, '-'), "*************** PRODUTOS *************",
                           "QTDE  DESCRICAO DO PRODUTO           ", n(38, '-')}));
}

// Header values longer than their line wrap, each line with its tags: the
// group in double width (24 characters on the paper), the waiter and the
// company in normal print; on a plain-text station the group has the
// layout's width.
TEST(KitchenTicketLayout, LongHeaderValuesWrapWithTheirTags)
{
    // Worked widths: "GRUPO: PIZZAS DOCES E" has 21 characters, and " SALGADAS" would make 30 of
    // the 24 allowed in double width. The waiter's first line has 46 of 47 in the normal layout
    // and 34 of 38 in the reduced one. The company has 48 characters, one too many, so "ME" goes
    // to a line of its own. Continuation lines of the group and the waiter are indented by the
    // length of their label, 7 and 8; the company has no label and no indent.
    TicketHeading h = heading();
    h.group = QStringLiteral("PIZZAS DOCES E SALGADAS DA CASA");
    h.waiter = QStringLiteral("MARIA APARECIDA DOS SANTOS FERREIRA DE OLIVEIRA");
    h.company = QStringLiteral("PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA ME");
    const QStringList routed = routedHeader(Layout::Normal, h);
    EXPECT_EQ(routed.mid(3, 5),
              (QStringList{"GARCOM: MARIA APARECIDA DOS SANTOS FERREIRA DE", "        OLIVEIRA",
                           "<e><n>GRUPO: PIZZAS DOCES E</e></n>", "<e><n>       SALGADAS DA CASA</e></n>", n(47, '-')}));
    EXPECT_EQ(routedHeader(Layout::Reduced, h).mid(3, 4),
              (QStringList{"GARCOM: MARIA APARECIDA DOS SANTOS", "        FERREIRA DE OLIVEIRA",
                           "<e><n>GRUPO: PIZZAS DOCES E</n></e>", "<e><n>       SALGADAS DA CASA</n></e>"}));
    // The label and the group take 38 characters together, too many for double width but within
    // the 47 columns of a plain-text station, so the heading stays on one line.
    EXPECT_EQ(groupHeading(Layout::Normal, h.group, Fonts::Plain).at(1), "<e><n>GRUPO: " + h.group + "</n></e>");
    EXPECT_EQ(singleTicketHeader(Layout::Normal, h).mid(1, 2),
              (QStringList{"</fn></ce><n>PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA</N>", "</fn></ce><n>ME</N>"}));
    // A value that fits keeps its line, tags whole, also where the old cut took them.
    h.group = QString(27, QLatin1Char('G'));
    // The group stands at index 5 and not 4 because the long waiter set above still takes two
    // lines. Its 7 + 27 = 34 characters fit 47 columns.
    EXPECT_EQ(routedHeader(Layout::Normal, h, Fonts::Plain).at(5), "<e><n>GRUPO: " + h.group + "</e></n>");
}

TEST(KitchenTicketLayout, ItemLineColumns)
{
    // A quantity of 5 characters and a product of 15: 47 (38) characters between the tags.
    const TicketItem x = TicketItem{"2,000", "X-BURGUER BACON", {}, {}, {}, false};
    // The quantity, its space and the name take 5 + 1 + 15 = 21 characters; the padding of 26 or
    // 17 fills the line to 47 or 38.
    const QString normal = "2,000 X-BURGUER BACON" + n(26, ' ');
    const QString reduced = "2,000 X-BURGUER BACON" + n(17, ' ');
    EXPECT_EQ(itemBlock(Mode::Routed, Layout::Normal, x), (QStringList{n(47, '-'), "<e></ae>" + normal + "</e>"}));
    // The routed reduced block differs from the other three: its item line opens with <n> and has
    // no closing tag, and a blank line follows even without a detail. Tests that skip the start of
    // a block have to count that line.
    EXPECT_EQ(itemBlock(Mode::Routed, Layout::Reduced, x), (QStringList{n(38, '-'), "<n></ae>" + reduced, n(38, ' ')}));
    EXPECT_EQ(itemBlock(Mode::Single, Layout::Normal, x), (QStringList{n(47, '-'), "<e></ae>" + normal + "</e>"}));
    EXPECT_EQ(itemBlock(Mode::Single, Layout::Reduced, x), (QStringList{n(38, '-'), "<e></ae>" + reduced + "</e>"}));

    // A quantity of 6 characters or more keeps one space before the name; "MEIA " for a pizza half.
    EXPECT_EQ(quantityColumn("2,000"), "2,000 ");
    EXPECT_EQ(quantityColumn("12,000"), "12,000 ");
    // The name is cut to the columns left by a 6-column quantity, 47 - 6 = 41, whatever the real
    // quantity takes. With the 10 characters of "12345,000 " the line therefore has 51. In the
    // reduced layout the name column has 38 - 6 = 32, and "MEIA " counts as part of it: 14
    // characters and 18 spaces.
    EXPECT_EQ(itemColumns(Layout::Normal, "12345,000", QString(50, 'P'), false), "12345,000 " + QString(41, 'P'));
    EXPECT_EQ(itemColumns(Layout::Reduced, "1,000", "CALABRESA", true), "1,000 MEIA CALABRESA" + n(18, ' '));
}

TEST(KitchenTicketLayout, DetailsOfTheWidthAndOneCharacterMore)
{
    struct Case {
        Mode mode;
        Layout layout;
        // Null, as in the first case, means that no such line is expected. It is told apart from a
        // line of spaces by isNull().
        QString lead; // the line between item line and detail
    };
    for (const Case &c : {Case{Mode::Routed, Layout::Normal, {}}, Case{Mode::Routed, Layout::Reduced, n(38, ' ')},
                          Case{Mode::Single, Layout::Normal, n(47, ' ')}, Case{Mode::Single, Layout::Reduced, n(38, ' ')}}) {
        const int w = lineWidth(c.layout);
        // A text without spaces has no place to wrap between words, so the break falls exactly at
        // the width: `exact` fills one line, and the one character more in `longer` has to stand
        // alone on the next.
        const QString exact = QString(w - 1, 'd') + 'E';
        const QString longer = exact + 'X';
        // mid(2) drops the rule and the item line, which other tests cover, and leaves what the
        // detail adds.
        QStringList one = itemBlock(c.mode, c.layout, item("PRATO", exact)).mid(2);
        QStringList two = itemBlock(c.mode, c.layout, item("PRATO", longer)).mid(2);
        QStringList none = itemBlock(c.mode, c.layout, item("PRATO")).mid(2);
        // The lead is taken from the two blocks with a detail and not from `none`. In the single
        // modes that blank line comes with the detail and is absent without one; in the routed
        // reduced block it is there either way.
        if (!c.lead.isNull()) {
            EXPECT_EQ(one.takeFirst(), c.lead);
            EXPECT_EQ(two.takeFirst(), c.lead);
        }
        // A detail is closed by a rule of the layout's width, whether it took one line or two.
        EXPECT_EQ(one, (QStringList{exact, n(w, '-')})) << w;
        EXPECT_EQ(two, (QStringList{exact, "X", n(w, '-')})) << w;
        // An empty detail: no detail lines (the routed reduced blank line stays).
        EXPECT_EQ(none, c.mode == Mode::Routed && c.layout == Layout::Reduced ? QStringList{n(38, ' ')} : QStringList{});
        // A detail of three widths prints on three lines.
        EXPECT_EQ(itemBlock(c.mode, c.layout, item("PRATO", QString(3 * w, 'z'))).filter("z").size(), 3);
    }
}

// The headings differ between the four combinations in the number of spaces, and one has a space
// before its closing tag, so each case spells its own.
TEST(KitchenTicketLayout, ExtrasAndRemovalsWithTheirHeadingsAndClosingLines)
{
    struct Case {
        Mode mode;
        Layout layout;
        const char *extrasHeading;
        const char *removalsHeading;
        // What follows the last extra or removal: an empty line on the routed normal ticket, a
        // rule and an empty line on the routed reduced one, nothing on a single ticket.
        QStringList closing;
    };
    // 50 characters without a space, longer than both widths: it breaks into 47 + 3 or 38 + 12.
    const QString longExtra = QString(50, 'B');
    const Case cases[] = {
        {Mode::Routed, Layout::Normal, "<n>               *** ADICIONAR ***</n>", "<n>                *** RETIRAR ***</n>", {""}},
        {Mode::Routed,
         Layout::Reduced,
         "<n>             *** ADICIONAR *** </n>",
         "<n>             *** RETIRAR ***</n>",
         {n(38, '-'), ""}},
        {Mode::Single, Layout::Normal, "<n>               *** ADICIONAR ***</n>", "<n>               *** RETIRAR ***</n>", {}},
        {Mode::Single, Layout::Reduced, "<n>            *** ADICIONAR ***</n>", "<n>             *** RETIRAR ***</n>", {}},
    };
    for (const Case &c : cases) {
        const int w = lineWidth(c.layout);
        // The number of lines before the first heading: the rule and the item line, and in the
        // routed reduced block also its blank line.
        const int base = c.mode == Mode::Routed && c.layout == Layout::Reduced ? 3 : 2;
        const QStringList both = itemBlock(c.mode, c.layout, item("PIZZA", {}, {"BACON", longExtra}, {"CEBOLA"})).mid(base);
        EXPECT_EQ(both,
                  QStringList({c.extrasHeading, "BACON", longExtra.left(w), longExtra.mid(w), c.removalsHeading, "CEBOLA"})
                      + c.closing)
            << w;
        // Without extras their heading is left out as well, while the closing lines stay the same.
        const QStringList removalsOnly = itemBlock(c.mode, c.layout, item("PIZZA", {}, {}, {"CEBOLA"})).mid(base);
        EXPECT_EQ(removalsOnly, QStringList({c.removalsHeading, "CEBOLA"}) + c.closing) << w;
    }
}

TEST(KitchenTicketLayout, HalfBlocks)
{
    // The item's own half flag is false and the block still prints "MEIA ": halfBlock() adds the
    // word itself. Unlike an item block, a half block opens with an empty line instead of a rule.
    // The detail of 47 characters is the longest that stays on one line in both layouts.
    TicketItem half{"1,000", "PORTUGUESA", QString(47, 'd'), {"BORDA"}, {"OVO"}, false};
    EXPECT_EQ(halfBlock(Layout::Normal, half),
              (QStringList{"", "<e></ae>1,000 MEIA PORTUGUESA" + n(26, ' ') + "</e>", QString(47, 'd'), n(47, '-'),
                           "<n>               *** ADICIONAR ***</n>", "BORDA", "<n>                *** RETIRAR ***</n>", "OVO"}));
    // Reduced: the description fitted to 32, details split at 38 only beyond 47, a 47-wide rule.
    EXPECT_EQ(halfBlock(Layout::Reduced, half),
              (QStringList{"", "<e></ae>1,000 MEIA PORTUGUESA" + n(17, ' ') + "</e>", QString(47, 'd'), n(47, '-'),
                           "<n>               *** ADICIONAR ***</n>", "BORDA", "<n>                *** RETIRAR ***</n>", "OVO"}));
    // One character more than the limit: the normal layout breaks it into 47 + 1, the reduced one
    // into 38 + 10. Extras and removals are cleared so that the block ends with the rule after the
    // detail.
    half.detail = QString(48, 'd');
    half.extras.clear();
    half.removals.clear();
    EXPECT_EQ(halfBlock(Layout::Normal, half).mid(2), (QStringList{QString(47, 'd'), "d", n(47, '-')}));
    EXPECT_EQ(halfBlock(Layout::Reduced, half).mid(2), (QStringList{QString(38, 'd'), QString(10, 'd'), n(47, '-')}));
    // An empty detail takes its rule with it: the empty line and the item line are what is left.
    half.detail.clear();
    EXPECT_EQ(halfBlock(Layout::Reduced, half).size(), 2);
}

TEST(KitchenTicketLayout, Trailers)
{
    const QString eq47 = n(47, '=');
    struct Case {
        Mode mode;
        Layout layout;
        bool sim;
        QStringList fixed; // the lines without SALTO
        // Null means that SALTO adds no lines in this case, whatever its value.
        QString feed; // one SALTO line
    };
    // Widths do not simply follow the layout: the single reduced trailer has a rule of 34, a blank
    // line of 38 and feed lines of 47. The flag shortens the routed normal trailer to its rule and
    // makes no difference to the routed reduced one.
    const Case cases[] = {
        {Mode::Routed, Layout::Normal, false, {"</N></ae>" + eq47, n(47, ' ')}, n(47, ' ')},
        {Mode::Routed, Layout::Normal, true, {"</N></ae>" + eq47}, {}},
        {Mode::Routed, Layout::Reduced, false, {"</N>" + n(38, '='), n(38, ' ')}, n(38, ' ')},
        {Mode::Routed, Layout::Reduced, true, {"</N>" + n(38, '='), n(38, ' ')}, n(38, ' ')},
        {Mode::Single, Layout::Normal, true, {"</N>" + eq47, n(47, ' ')}, n(47, ' ')},
        {Mode::Single, Layout::Reduced, false, {"</N>" + n(34, '='), n(38, ' ')}, n(47, ' ')},
    };
    for (const Case &c : cases) {
        // Zero and a negative number both add nothing; 3 adds three feed lines after the fixed
        // ones.
        for (const char *salto : {"0", "-2", "3"}) {
            QStringList expected = c.fixed;
            if (!c.feed.isNull() && QLatin1String(salto) == QLatin1String("3"))
                expected << c.feed << c.feed << c.feed;
            EXPECT_EQ(trailer(c.mode, c.layout, c.sim, QLatin1String(salto)), expected) << salto;
        }
    }
    // SALTO is converted where it is used, strictly.
    EXPECT_THROW(trailer(Mode::Single, Layout::Normal, false, QStringLiteral("3a")), Error);
    // The routed normal trailer with the flag set has no feed lines, so it does not convert SALTO
    // and the same bad text passes. Converting it earlier, for all modes at once, would break
    // this.
    EXPECT_NO_THROW(trailer(Mode::Routed, Layout::Normal, true, QStringLiteral("3a")));
    EXPECT_EQ(feedLines(QStringLiteral("2")), 2);
    EXPECT_EQ(feedLines(QStringLiteral("-1")), 0);
}

TEST(KitchenTicketLayout, TagRemovalForPlainTextPrinters)
{
    // </ae> is not among the removed tags and stays in the text. Matching is exact: "<CE>" in
    // capitals and the unknown "<x>" stay too, while the empty "<>" and "</>" go.
    EXPECT_EQ(printing::withoutTags(QStringList{"</fn></ce><e><n>ORDEM PARA COZINHA</e></n>", "<e></ae>1,000 PIZZA</e>",
                                                "</fn></ce><n>CANTINA</N>", "<c>a<>b</>c</f><fn>", "<CE><x>"},
                                    printing::plainTextTags()),
              (QStringList{"ORDEM PARA COZINHA", "</ae>1,000 PIZZA", "CANTINA", "abc", "<CE><x>"}));
    // Removals happen in order on the result of the one before: "<<e>n>" leaves "<n>" behind only after "<n>" went.
    EXPECT_EQ(printing::withoutTags(QStringList{"<<e>n>X"}, printing::plainTextTags()), QStringList{"X"});
    // Removing </n> puts "<fn>" together after the pass for that tag is over, so it stays. The
    // order of plainTextTags() is therefore part of the result, and moving an entry can change it.
    EXPECT_EQ(printing::withoutTags(QStringList{"<</n>fn>X"}, printing::plainTextTags()), QStringList{"<fn>X"});
}

TEST(KitchenTicketLayout, ReportDescriptions)
{
    // A bare name is padded to the width: 15 characters and 26 spaces make 41.
    EXPECT_EQ(reportDescription(QStringLiteral("PIZZA CALABRESA"), QString(), 41), "PIZZA CALABRESA" + n(26, ' '));
    // Nothing is cut: the report's table wraps a long description.
    EXPECT_EQ(reportDescription(QString(45, 'P'), QString(), 32), QString(45, 'P'));
    // The note follows in parentheses; 35 + 15 = 50 characters exceed the width of 41 and stay
    // whole.
    EXPECT_EQ(reportDescription(QString(35, 'P'), QStringLiteral("SEM CEBOLA"), 41), QString(35, 'P') + " - (SEM CEBOLA)");
}

// A printed row's description holds what its item block on the text ticket
// holds: the half-and-half marking, the note, the extras and removals.
TEST(KitchenTicketLayout, ReportDescriptionsOfWholeItems)
{
    // The parts keep one order: name, note, extras, removals. Padding belongs to a bare name:
    // "LASANHA - (BEM QUENTE); RETIRAR: QUEIJO" has 39 characters and is not filled up to 41. The
    // "+ " of a second half is put before the padded text and not counted in it: "MEIA PIZZA
    // PORTUGUESA" has 21 characters, 20 spaces make 41, and the whole has 43.
    const struct {
        const char *name;
        TicketItem item;
        int width;
        bool secondHalf;
        QString description;
    } cases[] = {
        {"plain item", {"1,000", "PIZZA CALABRESA", {}, {}, {}, false}, 41, false, "PIZZA CALABRESA" + n(26, ' ')},
        {"extras and removals",
         {"1,000", "PIZZA CALABRESA", {}, {"BORDA DE CATUPIRY", "BACON"}, {"CEBOLA"}, false},
         41,
         false,
         "PIZZA CALABRESA; ADICIONAR: BORDA DE CATUPIRY, BACON; RETIRAR: CEBOLA"},
        {"removals only, with a note",
         {"1,000", "LASANHA", "BEM QUENTE", {}, {"QUEIJO"}, false},
         41,
         false,
         "LASANHA - (BEM QUENTE); RETIRAR: QUEIJO"},
        {"first half",
         {"0,500", "PIZZA MARGHERITA", {}, {"BORDA DE CATUPIRY"}, {}, true},
         41,
         false,
         "MEIA PIZZA MARGHERITA; ADICIONAR: BORDA DE CATUPIRY"},
        {"second half", {"0,500", "PIZZA PORTUGUESA", {}, {}, {}, true}, 41, true, "+ MEIA PIZZA PORTUGUESA" + n(20, ' ')},
        {"second half in the reduced layout",
         {"0,500", QString(40, 'P'), {}, {}, {"CEBOLA"}, true},
         32,
         true,
         "+ MEIA " + QString(40, 'P') + "; RETIRAR: CEBOLA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportDescription(c.item, c.width, c.secondHalf), c.description) << c.name;
}

namespace {

// A line as the paper shows it: its text without the tags, and whether it
// prints in double width.
struct PaperLine {
    QString text;
    bool wide;
};

// Works on a composed line in three steps: the tags go by the same list that plain-text stations
// use, then </ae>, which that list leaves in, then the spaces at the end. Those spaces are
// padding; counted in double width, an item line filled to 47 would take 94 of 48 columns, while
// its 21 visible characters take 42.
PaperLine onPaper(const QString &line, Fonts fonts)
{
    QString text = printing::withoutTags({line}, printing::plainTextTags()).first();
    text.remove(QStringLiteral("</ae>"));
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    // Looks at the original line, as the text has lost its tags by now. A plain-text station
    // doubles nothing, so there <e> has no effect on the width.
    return {text, fonts == Fonts::Printed && line.contains(QStringLiteral("<e>"))};
}

// The words of `text`, in order, among the words of `words` (from `from`);
// the index after the last one found, or -1 when one is missing.
qsizetype findInOrder(const QStringList &words, const QString &text, qsizetype from)
{
    // Words in between, such as headings or "MEIA", are passed over. An empty text gives `from`
    // back unchanged. Because the index returned is one past the last match, a caller that hands
    // it to the next call also checks the order of the texts among themselves.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        from = words.indexOf(word, from);
        if (from < 0)
            return -1;
        ++from;
    }
    return from;
}

// The warning stands at the end of the note, the part that a cut at the line's width would lose
// first.
const QString AllergyNote = QStringLiteral("Bem passada, sem cebola, sem pimenta e sal; molho a parte. "
                                           "Cliente com alergia a amendoim!! sem nozes");

} // namespace

// Long texts on every kind of ticket: nothing is cut, every word prints in
// its order, whole when it fits a line (a longer word breaks at the line's
// end), and no line is wider than its width: the layout's columns in normal
// print, the paper's 48 in double-width print (24 characters).
TEST(KitchenTicketComposing, LongTextsWrapAndKeepEveryWordInOrder)
{
    ASSERT_EQ(AllergyNote.size(), 101);
    // Longer than each of the widths 24, 38 and 47, so it has to be broken on every ticket.
    const QString longWord = QStringLiteral("SUPERCALIFRAGILISTICEXPIALIDOCIOUSPIZZAESPECIALDACASA"); // 53
    const auto half = [](const QString &product, const QString &detail, QStringList extras, QStringList removals) {
        return TicketItem{QStringLiteral("0,500"), product, detail, std::move(extras), std::move(removals), true};
    };
    const struct {
        const char *name;
        TicketItem item;
        std::optional<TicketItem> secondHalf;
    } cases[] = {
        {"a note of 101 characters ending in an allergy warning",
         {QStringLiteral("1,000"), QStringLiteral("PIZZA CALABRESA"), AllergyNote, {}, {}, false},
         {}},
        {"a name of 60 characters",
         {QStringLiteral("2,000"),
          QStringLiteral("PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA ZZZZ"),
          {},
          {},
          {},
          false},
         {}},
        {"words longer than a line",
         {QStringLiteral("1,000"), QStringLiteral("PIZZA ") + longWord, longWord + QStringLiteral(" fim"), {longWord}, {}, false},
         {}},
        {"a quantity of 7 characters",
         {QStringLiteral("100,000"), QStringLiteral("PORCAO DE BATATA FRITA COM CHEDDAR"), {}, {}, {}, false},
         {}},
        {"a half-and-half with long names",
         half(QStringLiteral("PIZZA QUATRO QUEIJOS COM GORGONZOLA ESPECIAL"), QStringLiteral("metade sem azeitona"), {}, {}),
         half(QStringLiteral("PIZZA PORTUGUESA COM OVOS DE CODORNA E CEBOLA ROXA"), AllergyNote,
              {QStringLiteral("BORDA RECHEADA DE CATUPIRY ORIGINAL COM CHEDDAR CREMOSO")}, {QStringLiteral("CEBOLA")})},
        {"extras and removals that wrap",
         {QStringLiteral("1,000"),
          QStringLiteral("X-BURGUER"),
          {},
          {QStringLiteral("BACON EM CUBOS CROCANTES DEFUMADO NA LENHA DE MACIEIRA"), QStringLiteral("OVO")},
          {QStringLiteral("PICLES DE PEPINO AGRIDOCE DA CASA E MOLHO ESPECIAL DO CHEF")},
          false},
         {}},
    };
    for (const auto &c : cases) {
        // Each of the six texts is composed in all eight combinations of mode, layout and fonts,
        // 48 tickets in all; the trace below names the one that failed.
        for (const Mode mode : {Mode::Routed, Mode::Single}) {
            for (const Layout layout : {Layout::Normal, Layout::Reduced}) {
                for (const Fonts fonts : {Fonts::Printed, Fonts::Plain}) {
                    SCOPED_TRACE(testing::Message() << c.name << (mode == Mode::Routed ? ", routed" : ", single")
                                                    << (layout == Layout::Normal ? ", normal" : ", reduced")
                                                    << (fonts == Fonts::Plain ? ", plain text" : ""));
                    PendingItem pending{1, QStringLiteral("MARIA"), 1, c.item, c.secondHalf.has_value(), c.secondHalf, 2, 0.5};
                    const Ticket ticket = composeTicket(TicketFrame{mode, layout, heading(), false, fonts}, {pending}, {});
                    QStringList words;
                    QString allText;
                    for (const QString &line : ticket.lines) {
                        const PaperLine paper = onPaper(line, fonts);
                        // Lines of dashes alone are left out of the width check: a half block
                        // prints a rule of 47 in the reduced layout too, where the limit is 38.
                        const bool rule = !paper.text.isEmpty() && paper.text.count(QLatin1Char('-')) == paper.text.size();
                        // A wide line is measured on the paper itself, not on the layout: its
                        // characters count twice against 48 columns, so 24 fit in either layout.
                        const int limit = paper.wide ? 48 : lineWidth(layout);
                        if (!rule) {
                            EXPECT_LE(printing::printedLength(paper.text) * (paper.wide ? 2 : 1), limit) << line.toStdString();
                        }
                        words << paper.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                        // Lines are joined without a separator, and the spaces go after the loop.
                        // A word broken at a line's end is whole again here, whereas in `words` it
                        // stands as two pieces.
                        allText += paper.text;
                    }
                    allText.remove(QLatin1Char(' '));
                    // Runs on through all texts of the item and then of the second half, so the
                    // order is checked across the whole ticket and not anew for each text.
                    qsizetype at = 0;
                    for (const TicketItem *item : {&c.item, c.secondHalf ? &*c.secondHalf : nullptr}) {
                        if (!item)
                            continue;
                        // The list follows the order in which a block prints its parts; another
                        // order would make the search fail although every word is there.
                        for (const QString &text :
                             QStringList{item->quantity, item->product, item->detail} + item->extras + item->removals) {
                            EXPECT_TRUE(allText.contains(QString(text).remove(QLatin1Char(' ')))) << text.toStdString();
                            // A text holding the long word is checked by its characters alone,
                            // since the broken word does not occur whole among the words.
                            if (!text.contains(longWord)) {
                                at = findInOrder(words, text, at);
                                EXPECT_GE(at, 0) << text.toStdString();
                            }
                        }
                    }
                }
            }
        }
    }
}

// The long item on the normal routed ticket, line by line: the quantity and
// the name with one space between them, the name wrapped under its first
// column within 24 double-width characters, the note between words.
TEST(KitchenTicketComposing, AWrappedItemStandsUnderItsFirstColumn)
{
    const TicketItem item{
        QStringLiteral("100,000"), QStringLiteral("PORCAO DE BATATA FRITA COM CHEDDAR E BACON"), AllergyNote, {}, {}, false};
    // "100,000 PORCAO DE BATATA" fills the 24 characters exactly. The next lines are indented by
    // 8, the quantity and its space; there "FRITA COM" takes 17, and " CHEDDAR" would make 25. The
    // second line of the note fills its 47 columns, which leaves "sem nozes" for a third. Unlike
    // an item that fits on one line, wrapped lines are not padded.
    EXPECT_EQ(itemBlock(Mode::Routed, Layout::Normal, item),
              (QStringList{n(47, '-'), "<e></ae>100,000 PORCAO DE BATATA</e>", "<e></ae>        FRITA COM</e>",
                           "<e></ae>        CHEDDAR E BACON</e>", "Bem passada, sem cebola, sem pimenta e sal;",
                           "molho a parte. Cliente com alergia a amendoim!!", "sem nozes", n(47, '-')}));
    // A plain-text station prints no double width: the line is the layout's 47 columns.
    EXPECT_EQ(itemBlock(Mode::Routed, Layout::Normal, item, Fonts::Plain).mid(1, 2),
              (QStringList{"<e></ae>100,000 PORCAO DE BATATA FRITA COM CHEDDAR E</e>", "<e></ae>        BACON</e>"}));
}

// The block that opens a reprint: a white-on-black double-size bar across
// the paper, then when the rows were first sent; framed by asterisks where
// the station prints no fonts.
TEST(KitchenTicketLayout, ReprintBlock)
{
    const QDateTime first(QDate(2026, 12, 18), QTime(20, 15, 2));
    const QStringList printed = reprintBlock(Layout::Normal, Fonts::Printed, first);
    ASSERT_EQ(printed.size(), 3);
    // 6 + 11 + 7 = 24 double-width characters cover all 48 columns, so the spaces are part of the
    // bar. Of the 13 left over, the odd one goes to the right.
    EXPECT_EQ(printed.at(0), "</fn></ae><i><e><a>" + n(6, ' ') + QStringLiteral("REIMPRESSÃO") + n(7, ' ') + "</a></e></i>");
    EXPECT_EQ(printed.at(1), QStringLiteral("</fn></ce><n>PRIMEIRA IMPRESSÃO: 18/12/26 20:15:02</n>"));
    // The layout's width plays no part in the bar: the reduced layout gives the same line.
    EXPECT_EQ(reprintBlock(Layout::Reduced, Fonts::Printed, first).at(0), printed.at(0)) << "the bar spans the paper";

    for (const Layout layout : {Layout::Normal, Layout::Reduced}) {
        const int width = lineWidth(layout);
        const QStringList plain = reprintBlock(layout, Fonts::Plain, first);
        ASSERT_EQ(plain.size(), 5);
        EXPECT_EQ(plain.at(0), n(width, '*'));
        // The width, the asterisks at both ends and the text are checked apart, so the exact
        // position of the word between them is left open.
        EXPECT_EQ(plain.at(1).size(), width);
        EXPECT_TRUE(plain.at(1).startsWith('*') && plain.at(1).endsWith('*'));
        EXPECT_EQ(plain.at(1).mid(1, width - 2).trimmed(), QStringLiteral("REIMPRESSÃO"));
        EXPECT_EQ(plain.at(2), n(width, '*'));
        EXPECT_EQ(plain.at(3), QStringLiteral("PRIMEIRA IMPRESSÃO: 18/12/26 20:15:02"));
        // This holds for </ae> as well, which a plain-text slip keeps in its table line.
        for (const QString &line : plain)
            EXPECT_FALSE(line.contains('<')) << "no tags where the station prints none";
    }
}
