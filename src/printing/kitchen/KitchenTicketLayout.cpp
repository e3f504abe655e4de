/*
 * Builds the lines of a kitchen ticket as strings with the printer tags already in them, and the
 * one-line item descriptions of a report. A ticket is put together from a header, item blocks and
 * a trailer, each a separate call that needs the same layout for the widths to agree. The
 * functions that take free values turn them into literal text on entry, and the file-local helpers
 * then wrap, enclose and head them. No state is kept between calls, so the order of the pieces is
 * the caller's business.
 */
#include "printing/kitchen/KitchenTicketLayout.h"

#include "common/Conversions.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/TextFallbacks.h"
#include "printing/driver/TextWrap.h"
#include "printing/run/FeedLines.h"

#include <algorithm>

namespace comanda::printing::kitchen {

namespace {

// Each width is the quantity column plus the description width in itemColumns: 6 + 41 = 47 and 6 +
// 32 = 38. The product headings spell out their asterisks for these widths, so they have to change
// together.
constexpr int NormalWidth = 47;
constexpr int ReducedWidth = 38;
constexpr int QuantityWidth = 6;
constexpr int PaperColumns = 48; // the printer's normal-font columns (80 mm paper)
constexpr int HalfDetailLimit = 47; // a second half's detail splits beyond 47 in both layouts

// The closing tags are part of the text and count in a cut: 18 printed characters and 8 of tags
// make 26, which stays whole even at the reduced width of 38.
const QString Title = QStringLiteral("ORDEM PARA COZINHA</e></n>");

QString run(int count, QChar c)
{
    return QString(count, c);
}

QString rule(int width)
{
    return run(width, QLatin1Char('-'));
}

QString blanks(int width)
{
    return run(width, QLatin1Char(' '));
}

// The tags around a line.
struct LineTags {
    QString open;
    QString close;
};

// The columns a character of double-width print takes.
int cellWidth(Fonts fonts)
{
    return fonts == Fonts::Plain ? 1 : 2;
}

QString productsHeading(Layout layout)
{
    return layout == Layout::Normal ? QStringLiteral("******************* PRODUTOS ******************")
                                    : QStringLiteral("*************** PRODUTOS *************");
}

// With the values of ticketDate and ticketTime the line has 6 + 8 + 3 + 8 = 25 characters, so the
// cut leaves it whole in both layouts.
QString dateLine(const TicketHeading &heading, int width)
{
    return cutTo(QStringLiteral("DATA: ") + heading.date + QStringLiteral(" - ") + heading.time, width);
}

QStringList waiterLines(const TicketHeading &heading, int width)
{
    return wrapAfter(QStringLiteral("GARCOM: "), heading.waiter, width);
}

// The group in double-width bold, between `close` and its opening tags.
QStringList groupLines(Layout layout, Fonts fonts, const QString &group, const QString &close)
{
    // The label is double width too: of the 24 characters in 48 columns it takes 7, which leaves
    // 17 for the group on the first line. The closing tags are a parameter because the headers
    // close them in different orders.
    return enclosed(wrapAfter(QStringLiteral("GRUPO: "), group, wideColumns(layout, fonts), cellWidth(fonts)),
                    QStringLiteral("<e><n>"), close);
}

QString tableText(const TicketHeading &heading)
{
    return QStringLiteral("MESA: ") + heading.table + QStringLiteral("</e></n>");
}

// The detail: one line up to `limit` characters, a longer one wrapped in
// lines of `width`.
QStringList detailLines(const QString &detail, int width, int limit)
{
    // No lines at all for an empty detail: itemBlock and halfBlock test for that to leave out the
    // rule below it.
    if (detail.isEmpty())
        return {};
    // The limit and the width differ for a second half in the reduced layout: a detail of 45
    // characters stays on one line there, while one of 50 is wrapped at 38.
    if (printedLength(detail) > limit)
        return wrapText(detail, width);
    return {detail};
}

// Texts one below the other, each wrapped to the width.
QStringList wrappedTexts(const QStringList &texts, int width)
{
    QStringList lines;
    for (const QString &text : texts)
        lines << wrapText(text, width);
    return lines;
}

// The item line of a row between its tags: the quantity and description
// columns, cut to `cutWidth`, as always when they fit `columns` (in cells of
// `cell` columns); otherwise the quantity column and the product wrapped
// under the product's first column.
QStringList itemLines(Layout layout, const TicketItem &item, bool half, const LineTags &tags, int columns, int cell, int cutWidth)
{
    const QString product = half ? QStringLiteral("MEIA ") + item.product : item.product;
    const QString quantity = quantityColumn(item.quantity);
    // The test counts printed cells: "2,000" fills 6 and a product of 18 brings it to 24, or 48
    // columns in double width, which still fits; a product of 19 needs 50 and wraps. The string
    // that is returned also carries the filling blanks of itemColumns, which is why it has its own
    // cut.
    if (printedLength(quantity + product) * cell <= columns)
        return {tags.open + cutTo(itemColumns(layout, item.quantity, item.product, half), cutWidth) + tags.close};
    return enclosed(wrapAfter(quantity, product, columns, cell), tags.open, tags.close);
}

// The extras and removals of a row, each under its heading, wrapped to the width.
QStringList extrasAndRemovals(const TicketItem &item, int width, const QString &extrasHeading, const QString &removalsHeading)
{
    // Stays empty when the row has neither extras nor removals; itemBlock relies on that to decide
    // on its closing lines.
    QStringList lines;
    if (!item.extras.isEmpty()) {
        lines << extrasHeading;
        lines << wrappedTexts(item.extras, width);
    }
    if (!item.removals.isEmpty()) {
        lines << removalsHeading;
        lines << wrappedTexts(item.removals, width);
    }
    return lines;
}

// The values as free text: printed exactly as written (LiteralText.h).
TicketHeading literal(const TicketHeading &heading)
{
    // The fields are filled by position and are all strings, so a changed order in TicketHeading
    // would still compile and print values in the wrong place. Date and time go through unchanged.
    return TicketHeading{
        literalText(heading.table),  heading.date, heading.time, literalText(heading.waiter), literalText(heading.group),
        literalText(heading.company)};
}

TicketItem literal(const TicketItem &item)
{
    return TicketItem{literalText(item.quantity), literalText(item.product),   literalText(item.detail),
                      literalTexts(item.extras),  literalTexts(item.removals), item.halfPizza};
}

const QString RoutedExtrasHeading = QStringLiteral("<n>               *** ADICIONAR ***</n>");
const QString RoutedRemovalsHeading = QStringLiteral("<n>                *** RETIRAR ***</n>");

// The headings of the extras and of the removals.
struct AdditionHeadings {
    QString extras;
    QString removals;
};

// The variants differ in the blanks that place the heading, and those blanks are part of the
// printed line. halfBlock does not come through here: it uses the routed normal pair in both
// layouts.
AdditionHeadings additionHeadings(Mode mode, Layout layout)
{
    const bool normal = layout == Layout::Normal;
    if (mode == Mode::Routed) {
        return {normal ? RoutedExtrasHeading : QStringLiteral("<n>             *** ADICIONAR *** </n>"),
                normal ? RoutedRemovalsHeading : QStringLiteral("<n>             *** RETIRAR ***</n>")};
    }
    return {normal ? QStringLiteral("<n>               *** ADICIONAR ***</n>")
                   : QStringLiteral("<n>            *** ADICIONAR ***</n>"),
            normal ? QStringLiteral("<n>               *** RETIRAR ***</n>")
                   : QStringLiteral("<n>             *** RETIRAR ***</n>")};
}

} // namespace

Layout layoutFor(const QString &reduzido)
{
    // The comparison is exact, so "nao" in small letters also gives the reduced layout.
    return reduzido == QLatin1String("NAO") ? Layout::Normal : Layout::Reduced;
}

int lineWidth(Layout layout)
{
    return layout == Layout::Normal ? NormalWidth : ReducedWidth;
}

QString cutTo(const QString &text, int n)
{
    // Counts the characters of the string, tags included, whereas printedLength is what the
    // wrapping decisions use.
    return text.left(n);
}

QString padTo(const QString &text, int n)
{
    // Returning early for a text that is long enough keeps the count passed to blanks from going
    // negative.
    return text.size() >= n ? text : text + blanks(n - static_cast<int>(text.size()));
}

QString fitTo(const QString &text, int n)
{
    return cutTo(padTo(text, n), n);
}

QString ticketDate(const QDateTime &when)
{
    // In Qt's formats MM is the month and mm the minutes; the case must stay as it is.
    return when.toString(QStringLiteral("dd/MM/yy"));
}

QString ticketTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("hh:mm:ss"));
}

QString centred(const QString &text, int width)
{
    // An odd blank goes to the right: the 11 characters of the reprint word in 24 columns leave 13
    // blanks, 6 before and 7 after. The lower bound of 0 lets a longer text through unpadded.
    const int blanks = std::max(0, width - printedLength(text));
    return QString(blanks / 2, QLatin1Char(' ')) + text + QString(blanks - blanks / 2, QLatin1Char(' '));
}

QStringList reprintBlock(Layout layout, Fonts fonts, const QDateTime &firstSent)
{
    const QString word = QStringLiteral("REIMPRESSÃO");
    const QString when = QStringLiteral("PRIMEIRA IMPRESSÃO: %1 %2").arg(ticketDate(firstSent), ticketTime(firstSent));
    const int width = lineWidth(layout);
    if (fonts == Fonts::Plain) {
        const QString stars(width, QLatin1Char('*'));
        // The word is centred in two columns less than the line because the asterisks at both ends
        // take one each, so the three framing lines have equal length.
        return {stars, QLatin1Char('*') + centred(word, width - 2) + QLatin1Char('*'), stars, when, QString()};
    }
    // Halved because the bar's characters are double width: 48 columns hold 24 of them, in either
    // layout.
    const int wide = wideColumns(layout, fonts) / 2;
    return {QStringLiteral("</fn></ae><i><e><a>") + centred(word, wide) + QStringLiteral("</a></e></i>"),
            QStringLiteral("</fn></ce><n>") + when + QStringLiteral("</n>"), QStringLiteral("</fn></ae>")};
}

int wideColumns(Layout layout, Fonts fonts)
{
    return fonts == Fonts::Printed ? PaperColumns : lineWidth(layout);
}

QStringList routedHeader(Layout layout, const TicketHeading &values, Fonts fonts)
{
    // From here on only the converted heading may be used; a line built from the values as
    // received could have its text taken for tags.
    const TicketHeading heading = literal(values);
    const int width = lineWidth(layout);
    QStringList lines;
    if (layout == Layout::Normal) {
        lines << QStringLiteral("</fn></ce><e><n>") + cutTo(Title, 48)
              << QStringLiteral("</fn><ce><e><n>") + cutTo(tableText(heading), 48) << dateLine(heading, width)
              << waiterLines(heading, width) << groupLines(layout, fonts, heading.group, QStringLiteral("</e></n>"))
              << rule(width) << productsHeading(layout) << QStringLiteral("QTDE       DESCRICAO DO PRODUTO                ");
        return lines;
    }
    lines << QStringLiteral("</fn><e><n>") + cutTo(Title, width)
          << QStringLiteral("</fn><e><n>") + cutTo(tableText(heading), width) << dateLine(heading, width)
          << waiterLines(heading, width) << groupLines(layout, fonts, heading.group, QStringLiteral("</n></e>")) << rule(width)
          << productsHeading(layout) << QStringLiteral("QTDE  DESCRICAO DO PRODUTO");
    return lines;
}

QStringList groupHeading(Layout layout, const QString &group, Fonts fonts)
{
    // The same line stands above and below the group, and its tags reset the font and alignment
    // before the rule.
    const QString line = QStringLiteral("</fn></ae>") + rule(lineWidth(layout));
    return QStringList{line} + groupLines(layout, fonts, literalText(group), QStringLiteral("</n></e>")) + QStringList{line};
}

QStringList singleTicketHeader(Layout layout, const TicketHeading &values)
{
    const TicketHeading heading = literal(values);
    const int width = lineWidth(layout);
    const bool normal = layout == Layout::Normal;
    QStringList lines{rule(width)};
    lines << enclosed(wrapText(heading.company, width), QStringLiteral("</fn></ce><n>"), QStringLiteral("</N>"))
          << QStringLiteral("</fn>") + rule(width) << QStringLiteral("</fn></ce><e><n>") + cutTo(Title, normal ? 48 : width)
          << QStringLiteral("</fn><ce><e><n>") + cutTo(tableText(heading), normal ? 48 : width);
    // Only the normal layout separates the table from the date with a rule.
    if (normal)
        lines << rule(width);
    lines << dateLine(heading, width) << waiterLines(heading, width) << rule(width) << productsHeading(layout)
          << (normal ? QStringLiteral("QTDE  DESCRICAO DO PRODUTO") : QStringLiteral("QTDE  DESCRICAO DO PRODUTO           "))
          << rule(width);
    return lines;
}

QString quantityColumn(const QString &quantity)
{
    // A quantity of exactly 6 characters takes the second branch: "10,000" becomes 7 with its
    // space, and everything after it moves one column right. Such a line has 7 + 41 = 48
    // characters in the normal layout, and itemLines cuts it back to 47.
    return quantity.size() < QuantityWidth ? padTo(quantity, QuantityWidth) : quantity + QLatin1Char(' ');
}

QString itemColumns(Layout layout, const QString &quantity, const QString &product, bool half)
{
    const int descriptionWidth = layout == Layout::Normal ? 41 : 32;
    return quantityColumn(quantity) + fitTo(half ? QStringLiteral("MEIA ") + product : product, descriptionWidth);
}

QStringList itemBlock(Mode mode, Layout layout, const TicketItem &values, Fonts fonts)
{
    const TicketItem item = literal(values);
    const int width = lineWidth(layout);
    // This is the one combination whose item line is in normal-width print, so it is measured
    // against the layout's 38 columns with one column per character; the others use the
    // double-width measure.
    const bool routedReduced = mode == Mode::Routed && layout == Layout::Reduced;

    QStringList lines{rule(width)};
    if (routedReduced)
        lines << itemLines(layout, item, item.halfPizza, {QStringLiteral("<n></ae>"), {}}, width, 1, width);
    else
        lines << itemLines(layout, item, item.halfPizza, {QStringLiteral("<e></ae>"), QStringLiteral("</e>")},
                           wideColumns(layout, fonts), cellWidth(fonts), width);

    // Worked out before the blank line below is added, since in single mode that line depends on
    // there being a detail. Routed reduced tickets get it regardless, routed normal ones do not.
    const QStringList detail = detailLines(item.detail, width, width);
    if (routedReduced || (mode == Mode::Single && !detail.isEmpty()))
        lines << blanks(width);
    if (!detail.isEmpty())
        lines << detail << rule(width);

    const AdditionHeadings headings = additionHeadings(mode, layout);
    const QStringList additions = extrasAndRemovals(item, width, headings.extras, headings.removals);
    lines << additions;
    // Only routed tickets close the additions: with an empty line, preceded by a rule in the
    // reduced layout.
    if (!additions.isEmpty() && mode == Mode::Routed) {
        if (layout == Layout::Reduced)
            lines << rule(width);
        lines << QString();
    }
    return lines;
}

QStringList halfBlock(Layout layout, const TicketItem &values, Fonts fonts)
{
    const TicketItem half = literal(values);
    const int width = lineWidth(layout);
    QStringList lines{QString()};
    // The half marker is passed as true whatever halfPizza says, as this block is for a second
    // half. The rule and the addition headings keep their normal-layout form in both layouts; the
    // wrapping follows the layout's width.
    lines << itemLines(layout, half, true, {QStringLiteral("<e></ae>"), QStringLiteral("</e>")}, wideColumns(layout, fonts),
                       cellWidth(fonts), NormalWidth);
    const QStringList detail = detailLines(half.detail, width, HalfDetailLimit);
    if (!detail.isEmpty())
        lines << detail << rule(NormalWidth);
    lines << extrasAndRemovals(half, width, RoutedExtrasHeading, RoutedRemovalsHeading);
    return lines;
}

int feedLines(const QString &salto)
{
    return feedLineCount(salto);
}

QStringList trailer(Mode mode, Layout layout, bool cutModeSim, const QString &salto)
{
    const int width = lineWidth(layout);
    const QString equals = run(NormalWidth, QLatin1Char('='));
    QStringList lines;
    int feedWidth = width;
    if (mode == Mode::Routed && layout == Layout::Normal) {
        lines << QStringLiteral("</N></ae>") + equals;
        // Leaves before salto is converted, so an invalid text raises nothing on this path.
        if (cutModeSim)
            return lines;
    } else if (mode == Mode::Routed) {
        lines << QStringLiteral("</N>") + run(width, QLatin1Char('='));
    } else {
        // The tag in front has 4 characters that count in the cut, so the normal layout allows 47
        // + 4 to keep all its equals signs.
        lines << cutTo(QStringLiteral("</N>") + equals, layout == Layout::Normal ? NormalWidth + 4 : width);
        feedWidth = NormalWidth; // the single ticket's feed lines are 47 wide in both layouts
    }
    // This blank line comes on top of the feed lines: a salto of "3" gives four blank lines.
    lines << blanks(width);
    const int feeds = feedLines(salto);
    for (int i = 0; i < feeds; ++i)
        lines << blanks(feedWidth);
    return lines;
}

QString reportDescription(const QString &product, const QString &detail, int width)
{
    // Only a product without detail is padded; with a detail the text ends in the closing bracket
    // at whatever length it has.
    if (detail.isEmpty())
        return padTo(product, width);
    return product + QStringLiteral(" - (") + detail + QStringLiteral(")");
}

QString reportDescription(const TicketItem &item, int width, bool secondHalf)
{
    const QString product = item.halfPizza ? QStringLiteral("MEIA ") + item.product : item.product;
    // The values go in as received, without literal(), unlike those on the ticket lines. The plus
    // sign is added after padding, so a padded second half is two characters longer than the
    // width.
    QString text = (secondHalf ? QStringLiteral("+ ") : QString()) + reportDescription(product, item.detail, width);
    if (item.extras.isEmpty() && item.removals.isEmpty())
        return text;
    // Drops the padding so that the additions follow the product directly: a product of 14
    // characters padded to 41 loses 27 blanks. After a detail there is nothing to drop.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    if (!item.extras.isEmpty())
        text += QStringLiteral("; ADICIONAR: ") + item.extras.join(QStringLiteral(", "));
    if (!item.removals.isEmpty())
        text += QStringLiteral("; RETIRAR: ") + item.removals.join(QStringLiteral(", "));
    return text;
}

} // namespace comanda::printing::kitchen
