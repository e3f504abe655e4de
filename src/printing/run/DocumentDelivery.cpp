#include "printing/run/DocumentDelivery.h"

#include "printing/driver/LiteralText.h"

namespace comanda::printing {

Delivery deliverDocument(const PrintContext &context, const QString &path, const QStringList &lines)
{
    const PrintingSettings &settings = context.settings;
    const AnswerMode mode = settings.confirmPrinting ? context.coordinator.answerMode(path) : AnswerMode::Skip;
    const Delivery delivery =
        context.printer.ImprimirConfirmando(lines, mode, AnswerTimes{settings.statusTimeout, settings.confirmTimeout});
    context.coordinator.noteDelivery(path, delivery);
    context.coordinator.statusBoard().printed(path, delivery == Delivery::Confirmed);
    return delivery;
}

QString backupPrinterFor(const PrintingSettings &settings, const QString &path)
{
    return settings.backupPrinters.value(path.toUpper());
}

QStringList backupLines(const QString &path)
{
    return {QStringLiteral("*** IMPRESSORA FORA: IMPRESSO AQUI ***"), QStringLiteral("ERA PARA: ") + literalText(path)};
}

QString withBackupFailure(const QString &error, const QString &backupError)
{
    return QStringLiteral("%1 (reserva: %2)").arg(error, backupError);
}

} // namespace comanda::printing
