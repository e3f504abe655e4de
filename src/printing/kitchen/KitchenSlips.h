#pragma once

#include "printing/kitchen/KitchenReading.h"
#include "printing/kitchen/KitchenTicketLayout.h"
#include "printing/run/PrintContext.h"
#include "printing/run/PrintJournal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Kitchen slips: the kitchen is told of every printed row that is no longer
// what its ticket said. A row whose kitchen ticket reached its printer (per
// the print journal) and that is since deleted, lowered in quantity, or
// changed in its half-and-half marking gives the station that printed it a
// "CANCELADO" or "ALTERADO" slip; printed rows moved to another table give
// it a "TRANSFERIDA MESA 12 → 14" slip. Rows never printed give none.
//
// Finding them compares what the journal says the kitchen was told with the
// rows as they are now, so a change made by the sales system or another
// order server is found as well as one of this server's tablets. Each
// change is claimed in the journal (one slip per row and the entry that
// told the kitchen of it), so with several order servers on one database
// only one prints it; the slip's rows become what the kitchen was told.
namespace comanda::printing::kitchen {

enum class SlipKind { Cancelled, Changed, Moved };

// A change the kitchen has not been told of.
struct SlipChange {
    SlipKind kind = SlipKind::Changed;
    PrintJournal::Told told; // what the kitchen was told
    int mesa = 0; // the row's table now (Moved)
    PrintJournal::Facts now; // the facts the slip tells
    QString note; // Changed: what the row is now ("AGORA: QTDE 1,000")
};

// The changes among `told` given the rows as they are now (`current`; a
// deleted row is missing). Rows of a closed table (STATUS not "A") and rows
// already told cancelled give none; a raised quantity gives none (a new
// order is the tablet's). A row both moved and changed is told moved first.
QList<SlipChange> slipChanges(const QList<PrintJournal::Told> &told, const QHash<int, KitchenReader::CurrentRow> &current);

// What a slip shows above its rows.
struct SlipHeading {
    SlipKind kind = SlipKind::Changed;
    int from = 0; // the table the rows were printed for
    int to = 0; // Moved: the table they are on now
    QString waiter;
    QString date; // ticketDate()
    QString time; // ticketTime()
};

// The slip's heading line: "CANCELADO", "ALTERADO" or "TRANSFERIDA MESA 12 → 14".
QString slipTitle(const SlipHeading &heading);

// The lines of a slip: the title large (double size, centred; wrapped
// between words at the double-width line), the table, the waiter, the
// date and time, then each row as its ticket showed it (rows that showed
// the same lines, the halves of one pizza, once) with, for a changed row,
// what it is now. A plain-text station gets the title framed by lines of
// "=" instead of the large print.
QStringList slipLines(const SlipHeading &heading, const QList<SlipChange> &changes, Layout layout, Fonts fonts);

// Finds the changes of this computer's printed rows and prints their slips
// on the stations that printed the rows, through the printers' turns, the
// confirmation, the backup printer and the journal as tickets go; then
// sends again the slips and the screens' paper copies of this computer
// that did not reach their printer (unless the status board shows that
// printer failing: the retry service watches it). Finds no new slips when
// the settings turn slips off. Never
// raises: what fails is logged, and a slip that failed waits in the
// journal for the next call.
void printSlips(const PrintContext &context, const QDateTime &now);
// Whether printSlips has anything to do under these settings: slips, or
// screens' paper copies to send again.
bool sweepsJournal(const PrintingSettings &settings);

} // namespace comanda::printing::kitchen
