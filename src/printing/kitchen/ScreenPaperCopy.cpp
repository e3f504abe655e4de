#include "printing/kitchen/ScreenPaperCopy.h"

#include "common/Error.h"
#include "common/Log.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/run/PrintJournal.h"

#include <QDebug>
#include <optional>

namespace comanda::printing::kitchen {

namespace {

// Sends copy `id` to `printer` unless the status board knows that printer
// failing; what became of it goes to the journal. A copy that did not
// print leaves its printer watched.
void sendCopy(const PrintContext &context, const PrinterStation &station, qint64 id, const QString &printer,
              const QStringList &document)
{
    std::optional<QString> failure = context.coordinator.statusBoard().failure(printer);
    bool mayHave = false;
    if (!failure) {
        std::optional<Delivery> delivery;
        try {
            const auto turn = context.coordinator.printer(printer);
            delivery = printWholeDocument(context, station, printer, document);
        } catch (const Error &e) { // the printer's failure, or one to set it up
            mayHave = mayHavePrinted(e);
            failure = e.message();
        }
        if (delivery) {
            context.coordinator.journal().settle(id, deliveredOutcome(*delivery));
            return;
        }
        context.coordinator.reportFailure(printer, *failure);
    }
    context.coordinator.kitchenBacklog().watch(printer, station.gaveta, station.velocidade);
    context.coordinator.journal().settle(id, failedOutcome(mayHave), *failure);
    qWarning().noquote() << QStringLiteral("paper copy %1 of %2 not printed yet on %3: %4")
                                .arg(id)
                                .arg(logText(station.caminho), logText(printer), logText(*failure));
}

// Runs `work`; a failure of the journal (or any other) is logged as `what`
// and goes no further: the kitchen has the ticket on its screen.
template <typename Work>
void logFailure(const QString &what, Work &&work) noexcept
{
    try {
        work();
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("%1: %2").arg(what, logText(e.message()));
    } catch (...) {
        qWarning().noquote() << what;
    }
}

} // namespace

void printPaperCopy(const PrintContext &context, const PrinterStation &station, int mesa, const QStringList &document) noexcept
{
    const QString printer = paperCopyFor(context.settings, station.caminho);
    if (printer.isEmpty())
        return;
    logFailure(QStringLiteral("paper copy of %1 not printed on %2").arg(logText(station.caminho), logText(printer)), [&] {
        const PrintJournal::Ticket entry{context.computerName, mesa, station.caminho, printer, QStringLiteral("copy"), {}};
        sendCopy(context, station, context.coordinator.journal().recordDocument(entry, document), printer, document);
    });
}

void resendPaperCopy(const PrintContext &context, const PrinterStation &station, qint64 id, const QString &printer,
                     const QStringList &document) noexcept
{
    logFailure(QStringLiteral("paper copy %1 not printed on %2").arg(id).arg(logText(printer)),
               [&] { sendCopy(context, station, id, printer, document); });
}

} // namespace comanda::printing::kitchen
