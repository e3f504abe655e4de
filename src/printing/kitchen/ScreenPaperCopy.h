#pragma once

#include "printing/run/PrintContext.h"
#include "printing/run/PrinterStation.h"

#include <QString>
#include <QStringList>

namespace comanda::printing::kitchen {

// The paper copy of a kitchen screen ([screens] paper-copies): every ticket
// and slip a screen showed prints, whole and cut, on the printer the
// settings name for that screen, set up with the screen station's model
// and speed. The copy is written down in the print journal with its
// document before it goes; one that did not reach its printer (or may not
// have) waits there while the printer is watched, and goes again once the
// printer is back (resendPaperCopy, from the slips' sweep). A copy that
// fails never fails the run: the kitchen has the ticket on its screen; the
// status board shows the copy's printer failing.

// Prints `document`, which `station`'s screen showed for table `mesa`, on
// the screen's copy printer, when the settings name one.
void printPaperCopy(const PrintContext &context, const PrinterStation &station, int mesa, const QStringList &document) noexcept;

// Sends copy `id`, taken again from the journal, to `printer`.
void resendPaperCopy(const PrintContext &context, const PrinterStation &station, qint64 id, const QString &printer,
                     const QStringList &document) noexcept;

} // namespace comanda::printing::kitchen
