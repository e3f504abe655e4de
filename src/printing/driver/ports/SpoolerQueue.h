#pragma once

#include <QByteArray>
#include <QString>

// The spooler's (CUPS) queues for documents that are not the driver's
// tagged text, such as rendered reports: finding a queue and sending it
// one document as one job.
namespace comanda::printing {

// The installed queue called `name` in any letter case; empty when there
// is none.
QString installedSpoolerQueue(const QString &name);

// The spooler's default queue. Raises "Erro Nenhuma impressora Padrão foi
// detectada" when there is none.
QString defaultSpoolerQueue();

// Sends `document` to `queue` as one job of the document format `mimeType`
// (such as "application/pdf") and waits until the spooler completed it.
// Raises "Impressora %s: ..." with the spooler's error when the job cannot
// be made or sent, and PrinterError when the queue is stopped or the job is
// held, aborted or not completed in time (the job then cancelled; see
// SpoolerJobs.h).
void printOnSpoolerQueue(const QString &queue, const QByteArray &document, const QByteArray &mimeType);

} // namespace comanda::printing
