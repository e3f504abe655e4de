/*
 * Sends documents to a printer and feeds what happened back to the coordinator, which uses it to
 * choose how the next document is confirmed. Whole documents, session documents and probes pass
 * through one delivery step, while a screen path is probed by a ping instead. Driver errors leave
 * that step before the coordinator hears of them, so a failure has to be reported further up: the
 * probe does it itself, the other entry points leave it to their callers.
 */
#include "printing/run/DocumentDelivery.h"

#include "common/Error.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/PrinterSetup.h"

namespace comanda::printing {

namespace {

Delivery deliver(PosPrinter &printer, const PrintingSettings &settings, PrintCoordinator &coordinator, const QString &path,
                 const QStringList &lines)
{
    // With confirmation switched off the printer is not asked at all, whatever the coordinator has
    // learnt of it.
    const AnswerMode mode = settings.confirmPrinting ? coordinator.answerMode(path) : AnswerMode::Skip;
    const Delivery delivery =
        printer.ImprimirConfirmando(lines, mode, AnswerTimes{settings.statusTimeout, settings.confirmTimeout});
    // These run only when the driver did not throw. Without a confirmation the document still
    // counts as printed, merely unconfirmed.
    coordinator.noteDelivery(path, delivery);
    coordinator.notePaper(path, printer.lastStatus());
    coordinator.reportPrinted(path, delivery == Delivery::Confirmed);
    return delivery;
}

// A screen answers when one of its pages acknowledges a ping.
void probeScreen(const PrintingSettings &settings, PrintCoordinator &coordinator, const QString &path)
{
    try {
        coordinator.screens().probe(path, settings.screens.ackTimeout);
    } catch (const Error &e) {
        coordinator.reportFailure(path, e.message());
        throw;
    }
    coordinator.reportPrinted(path, true);
}

} // namespace

Delivery deliverDocument(const PrintContext &context, const QString &path, const QStringList &lines)
{
    return deliver(context.printer, context.settings, context.coordinator, path, lines);
}

PrintJournal::Outcome deliveredOutcome(Delivery delivery)
{
    return delivery == Delivery::Confirmed ? PrintJournal::Outcome::Confirmed : PrintJournal::Outcome::Unconfirmed;
}

PrintJournal::Outcome failedOutcome(bool mayHavePrinted)
{
    return mayHavePrinted ? PrintJournal::Outcome::Uncertain : PrintJournal::Outcome::Failed;
}

Delivery printWholeDocument(const PrintContext &context, const PrinterStation &station, const QString &path,
                            const QStringList &document)
{
    try {
        CarregaConfigImpressao(context.printer, path, station.gaveta, station.velocidade, true);
        // A copy, because a plain-text model gets one more line, ESC m, at the end of the same
        // document.
        QStringList lines = document;
        if (context.printer.Modelo().plainText)
            lines << QStringLiteral("\x1bm");
        const Delivery delivery = deliverDocument(context, path, lines);
        context.printer.CortarPapel(false);
        context.printer.Desativar();
        return delivery;
    } catch (...) {
        // The driver is let go on failure too, so the next document does not find it still set up
        // for this printer.
        context.printer.Desativar();
        throw;
    }
}

void probePrinter(PosPrinter &printer, const PrintingSettings &settings, PrintCoordinator &coordinator, const QString &path,
                  const QString &model, const QString &speed)
{
    if (ScreenBoard::isScreenPath(path)) {
        probeScreen(settings, coordinator, path);
        return;
    }
    // Held until the function returns, so the driver is let go before another run gets this
    // printer.
    const auto turn = coordinator.printer(path);
    try {
        CarregaConfigImpressao(printer, path, model, speed, true);
        deliver(printer, settings, coordinator, path, {});
    } catch (const Error &e) {
        printer.Desativar();
        coordinator.reportFailure(path, e.message());
        throw;
    }
    printer.Desativar();
}

QString backupPrinterFor(const PrintingSettings &settings, const QString &path)
{
    // Matches keys held in upper case; a path without an entry gives an empty string.
    return settings.backupPrinters.value(path.toUpper());
}

QString paperCopyFor(const PrintingSettings &settings, const QString &path)
{
    return settings.screens.paperCopies.value(path.toUpper());
}

QStringList backupLines(const QString &meantFor)
{
    return {QStringLiteral("*** IMPRESSORA FORA: IMPRESSO AQUI ***"), QStringLiteral("ERA PARA: ") + literalText(meantFor)};
}

QString withBackupFailure(const QString &error, const QString &backupError)
{
    // Both texts go into one arg call, so a "%2" inside the first error is not taken for a
    // placeholder.
    return QStringLiteral("%1 (reserva: %2)").arg(error, backupError);
}

} // namespace comanda::printing
