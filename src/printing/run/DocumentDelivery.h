#pragma once

#include "printing/run/PrintContext.h"
#include "printing/run/PrintJournal.h"
#include "printing/run/PrinterStation.h"
#include "printing/driver/PosPrinter.h"

#include <QString>
#include <QStringList>

namespace comanda::printing {

// Prints `lines` as one document on the driver of the context, set up for
// the printer at `path`: asks the printer for its status and its
// confirmation as the settings (confirm-printing, the answer times) and
// what the coordinator has learnt of that printer say, lets the coordinator
// learn from the answer, and reports the document printed on the status
// board (confirmed or not). Raises the driver's errors (PrinterError for
// the printer's own failures); reporting a failure is the caller's.
Delivery deliverDocument(const PrintContext &context, const QString &path, const QStringList &lines);

// What the journal records of a document its printer took (`delivery`),
// and of one that failed: uncertain when it may be on paper all the same.
PrintJournal::Outcome deliveredOutcome(Delivery delivery);
PrintJournal::Outcome failedOutcome(bool mayHavePrinted);

// Prints `document` on the printer at `path` as a piece of paper of its
// own (a kitchen slip, a screen's paper copy): the driver set up with the
// station's model and speed, the document delivered as deliverDocument
// does, then cut, and the driver let go. The caller holds the printer's
// turn. Raises as deliverDocument.
Delivery printWholeDocument(const PrintContext &context, const PrinterStation &station, const QString &path,
                            const QStringList &document);

// Asks the printer at `path`, set up with `model` and `speed`, whether it
// takes documents again, as the retry service does for a failing printer
// that no kitchen ticket waits for: it holds the printer's turn and sends
// an empty document (nothing prints), confirmed where the printer answers.
// Reports the outcome to the coordinator; raises the failure.
void probePrinter(PosPrinter &printer, const PrintingSettings &settings, PrintCoordinator &coordinator, const QString &path,
                  const QString &model, const QString &speed);

// The backup printer the settings name for the printer at `path` (compared
// without regard to case); empty when there is none.
QString backupPrinterFor(const PrintingSettings &settings, const QString &path);

// The printer the settings name for the paper copy of the screen at
// `path` (compared without regard to case); empty when there is none.
QString paperCopyFor(const PrintingSettings &settings, const QString &path);

// The lines that open a document printed on a backup printer instead of the
// printer it was meant for: `meantFor` names that printer (a kitchen
// ticket's printer path, a check's station name).
QStringList backupLines(const QString &meantFor);

// The text of a failure on a printer followed by its backup's failure.
QString withBackupFailure(const QString &error, const QString &backupError);

} // namespace comanda::printing
