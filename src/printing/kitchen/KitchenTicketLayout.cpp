#include "printing/kitchen/KitchenTicketLayout.h"

#include "common/Conversions.h"
#include "printing/driver/LiteralText.h"
#include "printing/run/FeedLines.h"

#include <algorithm>

namespace comanda::printing::kitchen {

namespace {

constexpr int NormalWidth = 47;
constexpr int ReducedWidth = 38;
constexpr int QuantityWidth = 6;
constexpr int HalfDetailLimit = 47;   // a second half's detail splits beyond 47 in both layouts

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

QString productsHeading(Layout layout)
{
    return layout == Layout::Normal ? QStringLiteral("******************* PRODUTOS ******************")
                                    : QStringLiteral("*************** PRODUTOS *************");
}

QString dateLine(const TicketHeading &heading, int width)
{
    return cutTo(QStringLiteral("DATA: ") + heading.date + QStringLiteral(" - ") + heading.time, width);
}

QString waiterLine(const TicketHeading &heading, int width)
{
    return cutTo(QStringLiteral("GARCOM: ") + heading.waiter, width);
}

QString tableText(const TicketHeading &heading)
{
    return QStringLiteral("MESA: ") + heading.table + QStringLiteral("</e></n>");
}

// The detail split in lines of `width`: one line, or the first two pieces
// when it is longer than `limit` (the rest is not printed).
QStringList detailLines(const QString &detail, int width, int limit)
{
    if (detail.isEmpty())
        return {};
    if (detail.size() > limit)
        return {detail.left(width), detail.mid(width, width)};
    return {detail};
}

// The extras and removals of a row, each under its heading, cut to the width.
QStringList extrasAndRemovals(const TicketItem &item, int width, const QString &extrasHeading,
                              const QString &removalsHeading)
{
    QStringList lines;
    if (!item.extras.isEmpty()) {
        lines << extrasHeading;
        for (const QString &extra : item.extras)
            lines << cutTo(extra, width);
    }
    if (!item.removals.isEmpty()) {
        lines << removalsHeading;
        for (const QString &removal : item.removals)
            lines << cutTo(removal, width);
    }
    return lines;
}

// The values as free text: printed exactly as written (LiteralText.h).
TicketHeading literal(const TicketHeading &heading)
{
    return TicketHeading{literalText(heading.table), heading.date, heading.time, literalText(heading.waiter),
                         literalText(heading.group), literalText(heading.company)};
}

TicketItem literal(const TicketItem &item)
{
    return TicketItem{literalText(item.quantity), literalText(item.product), literalText(item.detail),
                      literalTexts(item.extras), literalTexts(item.removals), item.halfPizza};
}

const QString RoutedExtrasHeading = QStringLiteral("<n>               *** ADICIONAR ***</n>");
const QString RoutedRemovalsHeading = QStringLiteral("<n>                *** RETIRAR ***</n>");

} // namespace

Layout layoutFor(const QString &reduzido)
{
    return reduzido == QLatin1String("NAO") ? Layout::Normal : Layout::Reduced;
}

int lineWidth(Layout layout)
{
    return layout == Layout::Normal ? NormalWidth : ReducedWidth;
}

QString cutTo(const QString &text, int n)
{
    return text.left(n);
}

QString padTo(const QString &text, int n)
{
    return text.size() >= n ? text : text + blanks(n - static_cast<int>(text.size()));
}

QString fitTo(const QString &text, int n)
{
    return cutTo(padTo(text, n), n);
}

QString ticketDate(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd/MM/yy"));
}

QString ticketTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("hh:mm:ss"));
}

QStringList routedHeader(Layout layout, const TicketHeading &values)
{
    const TicketHeading heading = literal(values);
    const int width = lineWidth(layout);
    if (layout == Layout::Normal) {
        return {
            QStringLiteral("</fn></ce><e><n>") + cutTo(Title, 48),
            QStringLiteral("</fn><ce><e><n>") + cutTo(tableText(heading), 48),
            dateLine(heading, width),
            waiterLine(heading, width),
            cutTo(QStringLiteral("<e><n>GRUPO: ") + heading.group + QStringLiteral("</e></n>"), width),
            rule(width),
            productsHeading(layout),
            QStringLiteral("QTDE       DESCRICAO DO PRODUTO                "),
        };
    }
    return {
        QStringLiteral("</fn><e><n>") + cutTo(Title, width),
        QStringLiteral("</fn><e><n>") + cutTo(tableText(heading), width),
        dateLine(heading, width),
        waiterLine(heading, width),
        cutTo(QStringLiteral("<e><n>GRUPO: ") + heading.group + QStringLiteral("</n></e>"), width),
        rule(width),
        productsHeading(layout),
        QStringLiteral("QTDE  DESCRICAO DO PRODUTO"),
    };
}

QStringList groupHeading(Layout layout, const QString &group)
{
    const int width = lineWidth(layout);
    const QString line = QStringLiteral("</fn></ae>") + rule(width);
    return {line, cutTo(QStringLiteral("<e><n>GRUPO: ") + literalText(group) + QStringLiteral("</n></e>"), width), line};
}

QStringList singleTicketHeader(Layout layout, const TicketHeading &values)
{
    const TicketHeading heading = literal(values);
    const int width = lineWidth(layout);
    const bool normal = layout == Layout::Normal;
    QStringList lines{
        rule(width),
        QStringLiteral("</fn></ce><n>") + cutTo(heading.company + QStringLiteral("</N>"), width),
        QStringLiteral("</fn>") + rule(width),
        QStringLiteral("</fn></ce><e><n>") + cutTo(Title, normal ? 48 : width),
        QStringLiteral("</fn><ce><e><n>") + cutTo(tableText(heading), normal ? 48 : width),
    };
    if (normal)
        lines << rule(width);
    lines << dateLine(heading, width) << waiterLine(heading, width) << rule(width) << productsHeading(layout)
          << (normal ? QStringLiteral("QTDE  DESCRICAO DO PRODUTO") : QStringLiteral("QTDE  DESCRICAO DO PRODUTO           "))
          << rule(width);
    return lines;
}

QString itemColumns(Layout layout, const QString &quantity, const QString &product, bool half)
{
    const int descriptionWidth = layout == Layout::Normal ? 41 : 32;
    return padTo(quantity, QuantityWidth) + fitTo(half ? QStringLiteral("MEIA ") + product : product, descriptionWidth);
}

QStringList itemBlock(Mode mode, Layout layout, const TicketItem &values)
{
    const TicketItem item = literal(values);
    const int width = lineWidth(layout);
    const bool routedReduced = mode == Mode::Routed && layout == Layout::Reduced;
    const QString columns = cutTo(itemColumns(layout, item.quantity, item.product, item.halfPizza), width);

    QStringList lines{rule(width)};
    lines << (routedReduced ? QStringLiteral("<n></ae>") + columns : QStringLiteral("<e></ae>") + columns + QStringLiteral("</e>"));

    const QStringList detail = detailLines(item.detail, width, width);
    if (routedReduced || (mode == Mode::Single && !detail.isEmpty()))
        lines << blanks(width);
    if (!detail.isEmpty())
        lines << detail << rule(width);

    QString extrasHeading;
    QString removalsHeading;
    if (mode == Mode::Routed) {
        extrasHeading = layout == Layout::Normal ? RoutedExtrasHeading : QStringLiteral("<n>             *** ADICIONAR *** </n>");
        removalsHeading = layout == Layout::Normal ? RoutedRemovalsHeading : QStringLiteral("<n>             *** RETIRAR ***</n>");
    } else {
        extrasHeading = layout == Layout::Normal ? QStringLiteral("<n>               *** ADICIONAR ***</n>")
                                                 : QStringLiteral("<n>            *** ADICIONAR ***</n>");
        removalsHeading = layout == Layout::Normal ? QStringLiteral("<n>               *** RETIRAR ***</n>")
                                                   : QStringLiteral("<n>             *** RETIRAR ***</n>");
    }
    const QStringList additions = extrasAndRemovals(item, width, extrasHeading, removalsHeading);
    lines << additions;
    if (!additions.isEmpty() && mode == Mode::Routed) {
        if (layout == Layout::Reduced)
            lines << rule(width);
        lines << QString();
    }
    return lines;
}

QStringList halfBlock(Layout layout, const TicketItem &values)
{
    const TicketItem half = literal(values);
    const int width = lineWidth(layout);
    QStringList lines{QString()};
    lines << QStringLiteral("<e></ae>") + cutTo(itemColumns(layout, half.quantity, half.product, true), NormalWidth)
                 + QStringLiteral("</e>");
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
        if (cutModeSim)
            return lines;
    } else if (mode == Mode::Routed) {
        lines << QStringLiteral("</N>") + run(width, QLatin1Char('='));
    } else {
        lines << cutTo(QStringLiteral("</N>") + equals, layout == Layout::Normal ? NormalWidth + 4 : width);
        feedWidth = NormalWidth;   // the single ticket's feed lines are 47 wide in both layouts
    }
    lines << blanks(width);
    const int feeds = feedLines(salto);
    for (int i = 0; i < feeds; ++i)
        lines << blanks(feedWidth);
    return lines;
}

QString reportDescription(const QString &product, const QString &detail, int width)
{
    if (detail.isEmpty())
        return fitTo(product, width);
    return cutTo(product, 30) + QStringLiteral(" - (") + detail + QStringLiteral(")");
}

QString reportDescription(const TicketItem &item, int width, bool secondHalf)
{
    const QString product = item.halfPizza ? QStringLiteral("MEIA ") + item.product : item.product;
    QString text = (secondHalf ? QStringLiteral("+ ") : QString()) + reportDescription(product, item.detail, width);
    if (item.extras.isEmpty() && item.removals.isEmpty())
        return text;
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    if (!item.extras.isEmpty())
        text += QStringLiteral("; ADICIONAR: ") + item.extras.join(QStringLiteral(", "));
    if (!item.removals.isEmpty())
        text += QStringLiteral("; RETIRAR: ") + item.removals.join(QStringLiteral(", "));
    return text;
}

} // namespace comanda::printing::kitchen
