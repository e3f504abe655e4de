/*
 * Turns the pending rows of a table into a ticket and derives from it what a screen or a report
 * needs. composeTicket puts down the header, has addItem append each item, and closes with the
 * trailer. addItem fills the printed lines, the report record, the IDs to mark and the per-row
 * details together, so these stay in step. screenTile later reads the per-row details, not the
 * tagged lines. Nothing is kept between calls.
 */
#include "printing/kitchen/KitchenComposing.h"

#include "printing/driver/LiteralText.h"

#include <QRegularExpression>

namespace comanda::printing::kitchen {

namespace {

// The report record of a printed row; `marca` is the routed station's group.
void addRecord(Ticket &ticket, double quantity, const QString &description, Mode mode, const QString &marca)
{
    QVariantMap fields{{QStringLiteral("QTDE"), quantity}, {QStringLiteral("DESCRICAO"), description}};
    // Records of a single ticket carry only QTDE and DESCRICAO.
    if (mode == Mode::Routed)
        fields.insert(QStringLiteral("MARCA"), marca);
    ticket.record.append(fields);
}

// A first-level row with, for a half-and-half pizza, its second half.
void addItem(Ticket &ticket, const TicketFrame &frame, const PendingItem &pending)
{
    const QString &marca = frame.heading.group;
    const QString meia = pending.halfAndHalf ? QStringLiteral("SIM") : QStringLiteral("NAO");
    // The 0 says that this row belongs to no other; the second half below carries the first half's
    // ID in that place.
    PrintedRow printed{pending.id,
                       itemBlock(frame.mode, frame.layout, pending.item, frame.fonts),
                       {pending.quantity, meia, 0, pending.waiter},
                       pending.item,
                       false};
    addRecord(ticket, pending.quantity, reportDescription(pending.item, 41, false), frame.mode, marca);
    // Only the first-level ID goes here. A second half is marked through `pizzas`, by the ID of
    // its first half.
    ticket.rows << pending.id;
    ticket.lines << printed.lines;
    ticket.printedAs << printed;
    if (pending.secondHalf) {
        const QStringList half = halfBlock(frame.layout, *pending.secondHalf, frame.fonts);
        // The second half's description follows the layout's width; the first half above uses 41
        // in both layouts.
        const int width = frame.layout == Layout::Reduced ? 32 : 41;
        addRecord(ticket, pending.secondHalfQuantity, reportDescription(*pending.secondHalf, width, true), frame.mode, marca);
        ticket.lines << half;
        ticket.printedAs << PrintedRow{pending.secondHalfId,
                                       half,
                                       {pending.secondHalfQuantity, QString(), pending.id, pending.waiter},
                                       *pending.secondHalf,
                                       true};
    }
    if (pending.halfAndHalf)
        ticket.pizzas << pending.id;
}

QStringList header(const TicketFrame &frame)
{
    // Single mode is decided first, so groupHeadingOnly has an effect on routed tickets only.
    if (frame.mode == Mode::Single)
        return singleTicketHeader(frame.layout, frame.heading);
    if (frame.groupHeadingOnly)
        return groupHeading(frame.layout, frame.heading.group, frame.fonts);
    return routedHeader(frame.layout, frame.heading, frame.fonts);
}

} // namespace

Fonts fontsOf(const PrinterStation &station)
{
    return station.plainText() ? Fonts::Plain : Fonts::Printed;
}

QList<int> Ticket::allRows() const
{
    // With pizza 7, its second half 8 and item 9, this gives 7, 8, 9, while `rows` holds 7 and 9.
    QList<int> result;
    for (const PrintedRow &row : printedAs)
        result << row.id;
    return result;
}

TicketHeading ticketHeading(const QString &mesa, const QString &date, const QString &time, const QList<PendingItem> &items,
                            const QString &group, const QString &company)
{
    return TicketHeading{mesa, date, time, items.isEmpty() ? QString() : items.first().waiter, group, company};
}

Ticket composeTicket(const TicketFrame &frame, const QList<PendingItem> &items, const KitchenParameters &parameters)
{
    Ticket ticket;
    ticket.lines = header(frame);
    for (const PendingItem &item : items)
        addItem(ticket, frame, item);
    ticket.lines << trailer(frame.mode, frame.layout, parameters.oncePerPath(), parameters.salto);
    return ticket;
}

ScreenTile screenTile(const Ticket &ticket, const QString &mesa, const QString &group)
{
    ScreenTile tile;
    tile.mesa = mesa;
    tile.group = group;
    tile.waiter = ticket.printedAs.isEmpty() ? QString() : ticket.printedAs.first().facts.waiter;
    for (const PrintedRow &row : ticket.printedAs) {
        const TicketItem &item = row.item;
        tile.rows << ScreenRow{row.id,         item.quantity, item.product, item.halfPizza || row.secondHalf,
                               row.secondHalf, item.detail,   item.extras,  item.removals,
                               QString()};
    }
    return tile;
}

QStringList screenText(const QStringList &lines)
{
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression separator(QStringLiteral("^[-=\\s]*$"));
    QStringList text;
    for (QString line : lines) {
        // Tags must go before the literal signs become angle brackets again; in the other order,
        // free text written between such brackets would be removed as a tag.
        line.remove(tag);
        line.replace(QChar(LiteralLess), QLatin1Char('<')).replace(QChar(LiteralGreater), QLatin1Char('>'));
        // Tested after the tags are gone, so a line of tags alone counts as empty. A line such as
        // "-- 2 --" stays, because the digit breaks the match.
        if (!separator.match(line).hasMatch())
            text << line.trimmed();
    }
    return text;
}

QVariantMap reportHeader(const TicketHeading &heading)
{
    return {{QStringLiteral("mesa"), heading.table},    {QStringLiteral("grupo"), heading.group},
            {QStringLiteral("data"), heading.date},     {QStringLiteral("hora"), heading.time},
            {QStringLiteral("garcom"), heading.waiter}, {QStringLiteral("empresa"), heading.company}};
}

} // namespace comanda::printing::kitchen
