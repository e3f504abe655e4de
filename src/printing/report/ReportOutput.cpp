#include "printing/report/ReportOutput.h"

#include "common/Error.h"
#include "printing/driver/ports/SpoolerQueue.h"
#include "printing/report/ReportEngine.h"

#include <QDir>
#include <QLoggingCategory>
#include <mutex>

namespace comanda::printing {

namespace {

// The spooler printer that report outputs use, one for the whole process as
// an office program's printer selection is: a printer named by a station is
// selected and stays selected for the outputs that name none.
class ReportPrinterSelection {
public:
    static ReportPrinterSelection &instance()
    {
        static ReportPrinterSelection selection;
        return selection;
    }

    // Holds the selection while one output selects its printer and sends
    // its document, so that outputs of different sessions take turns.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // The queue of the installed printer called `name` in any letter case,
    // which becomes the selected printer; else the queue of the printer
    // selected before (at first the default printer). Raises the spooler's
    // error when there is none: a report that reaches no printer must not
    // count as printed. Call with the lock held.
    QString select(const QString &name)
    {
        const QString named = installedSpoolerQueue(name);
        if (!named.isEmpty())
            selected_ = named;
        else if (selected_.isEmpty())
            selected_ = defaultSpoolerQueue();
        return selected_;
    }

private:
    std::mutex mutex_;
    QString selected_;
};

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
    ReportPrinterSelection &selection = ReportPrinterSelection::instance();
    const auto selecting = selection.lock();
    printOnSpoolerQueue(selection.select(reportPrinterName(printerPath)), pdf, QByteArrayLiteral("application/pdf"));
}

} // namespace comanda::printing
