#pragma once

#include "printing/kitchen/KitchenModes.h"
#include "printing/kitchen/KitchenReading.h"
#include "printing/kitchen/KitchenTicketLayout.h"
#include "printing/report/PrintRecord.h"
#include "printing/run/PrintJournal.h"
#include "printing/run/ScreenTile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Composing kitchen tickets: from the rows a run read to the lines a POS
// printer receives and the print record of the report rendering. Pure
// code: nothing here reads the database or touches a printer.
namespace comanda::printing::kitchen {

// One row as a ticket showed it: its ID and its own lines (a pizza's first
// half its item block, the second half its half block), tags included.
struct PrintedRow {
    int id = 0;
    QStringList lines;
    PrintJournal::Facts facts; // what the ticket told the kitchen of the row
    TicketItem item; // the row's texts, for a kitchen screen
    bool secondHalf = false; // the other half of the row before it
};

// A composed ticket: its lines, the record of its report rendering and the
// rows it marks printed once it has reached its printer.
struct Ticket {
    QStringList lines;
    PrintRecord record;
    QList<int> rows; // marked by ID
    QList<int> pizzas; // every second half of these first halves is marked (IDPIZZA)
    QList<PrintedRow> printedAs;

    // Every row the ticket prints: the marked ones and the second halves.
    QList<int> allRows() const;
};

// What a ticket is for: its heading and how it is laid out.
struct TicketFrame {
    Mode mode = Mode::Single;
    Layout layout = Layout::Normal;
    TicketHeading heading;
    // Routed, "SIM" cut mode: a later group on a path that already has a
    // header opens with the group heading alone.
    bool groupHeadingOnly = false;
    // Whether the station prints double-width text double (fontsOf).
    Fonts fonts = Fonts::Printed;
};

// The fonts of a station's model: plain for "ppTexto", printed for the rest
// (an unknown model name keeps the session's model, which may print them).
Fonts fontsOf(const PrinterStation &station);

// The heading of a ticket for `items` (the first item's waiter).
TicketHeading ticketHeading(const QString &mesa, const QString &date, const QString &time, const QList<PendingItem> &items,
                            const QString &group, const QString &company);

// The ticket of `items`: header (or group heading), every item block with
// its second half, the trailer of the parameters' cut mode and feed lines.
Ticket composeTicket(const TicketFrame &frame, const QList<PendingItem> &items, const KitchenParameters &parameters);

// A ticket as a kitchen screen shows it: the table, the first row's waiter,
// the station's group and every row whole.
ScreenTile screenTile(const Ticket &ticket, const QString &mesa, const QString &group);

// Tagged ticket lines as plain text for a screen: tags taken out, free
// text as written, separator and empty lines left out.
QStringList screenText(const QStringList &lines);

// The header values a report template receives.
QVariantMap reportHeader(const TicketHeading &heading);

} // namespace comanda::printing::kitchen
