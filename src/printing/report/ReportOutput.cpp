#include "printing/report/ReportOutput.h"

#include "common/Error.h"
#include "printing/driver/ports/SpoolerQueue.h"
#include "printing/report/ReportEngine.h"
#include "printing/driver/PrinterStatus.h"

#include <QDir>
#include <QLoggingCategory>

namespace comanda::printing {

namespace {

// The queue of the installed printer called `name` in any letter case,
// which becomes the server's chosen printer; else the queue chosen before
// (at first the default printer). Raises the spooler's error when there is
// none: a report that reaches no printer must not count as printed.
QString choosePrinter(QString &chosen, const QString &name)
{
    const QString named = installedSpoolerQueue(name);
    if (!named.isEmpty())
        chosen = named;
    else if (chosen.isEmpty())
        chosen = defaultSpoolerQueue();
    return chosen;
}

QString templatePath(const PrintingSettings &settings, const QString &templateName)
{
    return QDir::isAbsolutePath(templateName) ? templateName : QDir(settings.reportFolder).filePath(templateName);
}

} // namespace

QString reportPrinterName(const QString &printerPath)
{
    const qsizetype cut = std::max(printerPath.lastIndexOf(QLatin1Char('\\')), printerPath.lastIndexOf(QLatin1Char(':')));
    return printerPath.mid(cut + 1);
}

void printReport(const PrintContext &context, const QString &templateName, const QString &printerPath,
                 const PrintRecord &cdsImpre, const QVariantMap &header)
{
    const ReportTemplate report = ReportTemplate::load(templatePath(context.settings, templateName));
    const QByteArray pdf = report.renderPdf(cdsImpre, header);

    const auto station = context.coordinator.printer(printerPath);
    PrintCoordinator::ReportPrinter &reportPrinter = context.coordinator.reportPrinter();
    const auto choosing = reportPrinter.lock();
    try {
        printOnSpoolerQueue(choosePrinter(reportPrinter.queue(), reportPrinterName(printerPath)), pdf,
                            QByteArrayLiteral("application/pdf"));
    } catch (const PrinterError &) {
        throw;
    } catch (const Error &e) {
        throw PrinterError(e.message(), false); // the spooler's failure: nothing went out
    }
}

} // namespace comanda::printing
