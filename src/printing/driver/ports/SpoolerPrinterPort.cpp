/*
 * Finds CUPS queues and sends each transmission to one as a job of its own. Opening and closing
 * the port only set a flag; write() does the work, from checking the queue to creating the job,
 * sending its single document and waiting for completion, so it can block for about a minute. The
 * free functions at the end offer the same path for documents in other formats.
 */
#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"
#include "printing/driver/ports/SpoolerJobs.h"
#include "printing/driver/ports/SpoolerQueue.h"
#include "printing/driver/PrinterStatus.h"

#include <cups/cups.h>

namespace comanda::printing {

namespace {

// A destination list from libcups, released on every path.
class Destinations {
public:
    Destinations() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
    ~Destinations() { cupsFreeDests(count_, dests_); }
    // The list is freed in the destructor, so a copy would free it twice.
    Destinations(const Destinations &) = delete;
    Destinations &operator=(const Destinations &) = delete;

    const cups_dest_t *begin() const { return dests_; }
    const cups_dest_t *end() const { return dests_ + count_; }

private:
    int count_ = 0;
    cups_dest_t *dests_ = nullptr;
};

// The queue name the spooler gives a named (or, for a null name, the
// default) destination; empty when there is none.
QString namedDestination(const char *name)
{
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
    if (!dest)
        return {};
    // The name is copied out before the destination that owns it is freed.
    QString queue = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return queue;
}

// Must be called right after the failing call, because the next CUPS request replaces the last
// error text.
Error spoolerError(const QString &queue)
{
    return Error(QStringLiteral("Impressora %1: %2").arg(queue, QString::fromUtf8(cupsLastErrorString())));
}

} // namespace

SpoolerPrinterPort::SpoolerPrinterPort(const QString &queue) : queue_(queue) {}

std::unique_ptr<SpoolerPrinterPort> SpoolerPrinterPort::defaultPrinter()
{
    const QString queue = namedDestination(nullptr);
    if (queue.isEmpty())
        throw Error(QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
    return std::make_unique<SpoolerPrinterPort>(queue);
}

std::unique_ptr<SpoolerPrinterPort> SpoolerPrinterPort::named(const QString &name)
{
    const QString queue = name.isEmpty() ? QString() : namedDestination(name.toUtf8().constData());
    if (queue.isEmpty())
        throw Error(QStringLiteral("Impressora não encontrada [%1]").arg(name));
    return std::make_unique<SpoolerPrinterPort>(queue);
}

std::unique_ptr<SpoolerPrinterPort> SpoolerPrinterPort::installed(const QString &name)
{
    const Destinations destinations;
    for (const cups_dest_t &dest : destinations) {
        const QString queue = QString::fromUtf8(dest.name);
        // Entries with an instance are saved option sets of a queue, not queues, and are skipped.
        // The port takes the spooler's spelling: "cozinha" finds "Cozinha".
        if (!dest.instance && queue.compare(name, Qt::CaseInsensitive) == 0)
            return std::make_unique<SpoolerPrinterPort>(queue);
    }
    return nullptr;
}

void SpoolerPrinterPort::write(const QByteArray &data)
{
    // Asked before a job exists, so nothing is left waiting on a stopped queue; false tells the
    // caller that nothing can have printed.
    if (const std::optional<QString> refusal = spooler::queueRefusal(queue_))
        throw PrinterError(QStringLiteral("Impressora %1: %2").arg(queue_, *refusal), false);
    const QByteArray queue = queue_.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), "Comanda", 0, nullptr);
    if (job == 0)
        throw spoolerError(queue_);
    // The steps run in this order and stop at the first failure. The final 1 marks this as the
    // job's last document, without which CUPS would expect more.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, "comanda", format_.constData(), 1) != HTTP_STATUS_CONTINUE
        || cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), static_cast<size_t>(data.size())) != HTTP_STATUS_CONTINUE
        || cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK) {
        // The error is taken before the cancel request can overwrite it; cancelling keeps a
        // half-sent job from staying in the queue.
        const Error error = spoolerError(queue_);
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        throw error;
    }
    spooler::awaitCompletion(queue_, job, spooler::CompletionLimit);
}

QString installedSpoolerQueue(const QString &name)
{
    const std::unique_ptr<SpoolerPrinterPort> port = SpoolerPrinterPort::installed(name);
    return port ? port->queue() : QString();
}

QString defaultSpoolerQueue()
{
    return SpoolerPrinterPort::defaultPrinter()->queue();
}

void printOnSpoolerQueue(const QString &queue, const QByteArray &document, const QByteArray &mimeType)
{
    SpoolerPrinterPort port(queue);
    // Has to precede write(), which would otherwise declare the document as raw printer data.
    port.setDocumentFormat(mimeType);
    port.open();
    port.write(document);
    port.close();
}

} // namespace comanda::printing
