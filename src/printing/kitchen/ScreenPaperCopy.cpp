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
    bool mayHavePrinted = false;
    if (!failure) {
        std::optional<Delivery> delivery;
        try {
            const auto turn = context.coordinator.printer(printer);
            delivery = printWholeDocument(context, station, printer, document);
        } catch (const PrinterError &e) {
            mayHavePrinted = e.mayHavePrinted();
            failure = e.message();
        } catch (const Error &e) {
            failure = e.message(); // the printer cannot be set up
        }
        if (delivery) {
            context.coordinator.journal().settle(
                id, *delivery == Delivery::Confirmed ? PrintJournal::Outcome::Confirmed : PrintJournal::Outcome::Unconfirmed);
            return;
        }
        context.coordinator.reportFailure(printer, *failure);
    }
    context.coordinator.kitchenBacklog().watch(printer, station.gaveta, station.velocidade);
    context.coordinator.journal().settle(id, mayHavePrinted ? PrintJournal::Outcome::Uncertain : PrintJournal::Outcome::Failed,
                                         *failure);
    qWarning().noquote() << QStringLiteral("paper copy %1 of %2 not printed yet on %3: %4")
                                .arg(id)
                                .arg(logText(station.caminho), logText(printer), logText(*failure));
}

} // namespace

void printPaperCopy(const PrintContext &context, const PrinterStation &station, int mesa, const QStringList &document) noexcept
{
    const QString printer = paperCopyFor(context.settings, station.caminho);
    if (printer.isEmpty())
        return;
    try {
        const PrintJournal::Ticket entry{context.computerName, mesa, station.caminho, printer, QStringLiteral("copy"), {}};
        sendCopy(context, station, context.coordinator.journal().recordDocument(entry, document), printer, document);
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("paper copy of %1 not printed on %2: %3")
                                    .arg(logText(station.caminho), logText(printer), logText(e.message()));
    } catch (...) {
        qWarning().noquote()
            << QStringLiteral("paper copy of %1 not printed on %2").arg(logText(station.caminho), logText(printer));
    }
}

void resendPaperCopy(const PrintContext &context, const PrinterStation &station, qint64 id, const QString &printer,
                     const QStringList &document) noexcept
{
    try {
        sendCopy(context, station, id, printer, document);
    } catch (const Error &e) {
        qWarning().noquote()
            << QStringLiteral("paper copy %1 not printed on %2: %3").arg(id).arg(logText(printer), logText(e.message()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("paper copy %1 not printed on %2").arg(id).arg(logText(printer));
    }
}

} // namespace comanda::printing::kitchen
