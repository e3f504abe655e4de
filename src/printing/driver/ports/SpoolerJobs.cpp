/*
 * Asks CUPS about queues and jobs over IPP and waits for a job to end. Each question builds a
 * request naming its target, which ask() completes and sends, and the reply is then read attribute
 * by attribute. awaitCompletion() repeats the job and queue questions until the job is completed
 * or there is a reason to give up. In the second case fail() cancels the job and raises.
 */
#include "printing/driver/ports/SpoolerJobs.h"

#include "printing/driver/PrinterStatus.h"

#include <QStringList>
#include <cups/cups.h>
#include <memory>
#include <thread>

namespace comanda::printing::spooler {

namespace {

// Pause between two rounds of questions about a job, so that waiting does not flood the spooler.
constexpr std::chrono::milliseconds PollPause{100};

struct IppDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// Sends `request` (taken) to the spooler; its answer, empty on failure.
Ipp ask(ipp_t *request, const char *const *attributes, int count)
{
    // The caller has already added the target URI: IPP wants it directly after the charset and
    // language that ippNewRequest() puts first.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, attributes);
    // cupsDoRequest() frees the request whether or not it succeeds, so callers must not touch it
    // afterwards. The reply belongs to the returned Ipp.
    return Ipp(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
}

QString uriOf(const char *format, const QByteArray &value)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, format, value.constData());
    return QString::fromUtf8(uri);
}

// Every value of a keyword or text attribute, joined with ", ".
QString textOf(ipp_t *response, const char *name)
{
    ipp_attribute_t *attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    QStringList values;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        const QString value = QString::fromUtf8(ippGetString(attribute, i, nullptr));
        // "none" is the IPP keyword for having no reason; dropping it leaves the text empty, which
        // queueRefusal() relies on to choose its wording.
        if (!value.isEmpty() && value != QLatin1String("none"))
            values << value;
    }
    return values.join(QStringLiteral(", "));
}

int integerOf(ipp_t *response, const char *name, int fallback)
{
    ipp_attribute_t *attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return attribute ? ippGetInteger(attribute, 0) : fallback;
}

// The job's state and its reasons; IPP_JSTATE_ABORTED when the spooler does not know it.
std::pair<int, QString> jobState(int job)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QString uri = uriOf("/jobs/%s", QByteArray::number(job));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.toUtf8().constData());
    static const char *const attributes[] = {"job-state", "job-state-reasons"};
    const Ipp response = ask(request, attributes, 2);
    // No reply at all is reported as an aborted job with the CUPS error as its reason, so
    // awaitCompletion() stops instead of polling a spooler that does not answer.
    if (!response)
        return {IPP_JSTATE_ABORTED, QString::fromUtf8(cupsLastErrorString())};
    return {integerOf(response.get(), "job-state", IPP_JSTATE_ABORTED), textOf(response.get(), "job-state-reasons")};
}

[[noreturn]] void fail(const QString &queue, int job, const QString &reason, bool mayHavePrinted)
{
    // The result is ignored, since the job may already have ended and the reason to report is the
    // one passed in.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), job, 0);
    throw PrinterError(QStringLiteral("Impressora %1: %2").arg(queue, reason), mayHavePrinted);
}

} // namespace

std::optional<QString> queueRefusal(const QString &queue)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const QString uri = uriOf("/printers/%s", queue.toUtf8());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.toUtf8().constData());
    static const char *const attributes[] = {"printer-state", "printer-state-message", "printer-state-reasons",
                                             "printer-is-accepting-jobs"};
    const Ipp response = ask(request, attributes, 4);
    if (!response)
        return QString::fromUtf8(cupsLastErrorString());
    const bool stopped = integerOf(response.get(), "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED;
    ipp_attribute_t *accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // Attributes absent from the reply count in the queue's favour: the state defaults to idle,
    // and acceptance is assumed.
    if (!stopped && (!accepting || ippGetBoolean(accepting, 0)))
        return std::nullopt;
    QString reason = textOf(response.get(), "printer-state-message");
    const QString reasons = textOf(response.get(), "printer-state-reasons");
    // The spooler's message comes first and the keywords only fill in for it: a stopped queue with
    // no message and the reason "media-empty" gives "fila parada (media-empty)".
    if (reason.isEmpty())
        reason = reasons;
    const QString state = stopped ? QStringLiteral("fila parada") : QStringLiteral("fila não aceita trabalhos");
    return reason.isEmpty() ? state : QStringLiteral("%1 (%2)").arg(state, reason);
}

void awaitCompletion(const QString &queue, int job, std::chrono::milliseconds limit)
{
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool processed = false;
    for (;;) {
        const auto [state, reasons] = jobState(job);
        // Stays true once set: a job seen processing and later aborted may have left paper behind,
        // and the caller must learn that before printing again.
        processed = processed || state == IPP_JSTATE_PROCESSING;
        // Tested before the queue, so a job that finished counts as printed even if the queue
        // stopped right after it.
        if (state == IPP_JSTATE_COMPLETED)
            return;
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
            fail(queue, job,
                 QStringLiteral("trabalho %1 (%2)").arg(state == IPP_JSTATE_CANCELED ? "cancelado" : "abortado", reasons),
                 processed);
        if (state == IPP_JSTATE_HELD || state == IPP_JSTATE_STOPPED)
            fail(queue, job, QStringLiteral("trabalho retido (%1)").arg(reasons), processed);
        // A job on a stopped queue can simply stay pending, so its own state would not reveal the
        // problem before the limit.
        if (const std::optional<QString> refusal = queueRefusal(queue))
            fail(queue, job, *refusal, processed);
        // Tested after the states, so the job is asked about at least once, even with a limit of
        // zero.
        if (std::chrono::steady_clock::now() >= deadline)
            fail(queue, job,
                 QStringLiteral("trabalho não concluído em %1 s")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
                 processed);
        std::this_thread::sleep_for(PollPause);
    }
}

} // namespace comanda::printing::spooler
