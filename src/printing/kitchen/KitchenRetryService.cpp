#include "printing/kitchen/KitchenRetryService.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/Log.h"
#include "printing/kitchen/KitchenRun.h"
#include "printing/driver/PosPrinter.h"
#include "printing/run/DocumentDelivery.h"

#include <QDateTime>
#include <QDebug>

namespace comanda::printing {

KitchenRetryService::KitchenRetryService(const data::DatabaseSettings &database, const QString &computerName,
                                         const PrintingSettings &settings, std::shared_ptr<PrintCoordinator> coordinator,
                                         PauseClock &clock)
    : database_(database), computerName_(computerName), settings_(settings), coordinator_(std::move(coordinator)),
      clock_(clock), thread_([this](std::stop_token stop) { run(stop); })
{
}

KitchenRetryService::~KitchenRetryService()
{
    stop();
}

void KitchenRetryService::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

void KitchenRetryService::run(std::stop_token stop)
{
    // Made on this thread and used by it alone; the connection is opened at
    // the first retry and made afresh after a failure.
    std::unique_ptr<data::DatabaseConnection> connection;
    PosPrinter printer(settings_.codePage, clock_);
    printer.setTagsInFreeText(settings_.tagsInFreeText);
    while (const std::optional<KitchenBacklog::Entry> entry = coordinator_->kitchenBacklog().nextDue(stop)) {
        if (entry->isWatch())
            probe(printer, *entry);
        else
            retry(connection, printer, *entry);
    }
}

void KitchenRetryService::probe(PosPrinter &printer, const KitchenBacklog::Entry &entry)
{
    try {
        probePrinter(printer, settings_, *coordinator_, entry.path, entry.model, entry.speed);
    } catch (const Error &e) {
        qDebug().noquote() << QStringLiteral("printer %1 still failing (check %2): %3")
                                  .arg(logText(entry.path)).arg(entry.attempts).arg(logText(e.message()));
    }
}

void KitchenRetryService::retry(std::unique_ptr<data::DatabaseConnection> &connection, PosPrinter &printer,
                                const KitchenBacklog::Entry &entry)
{
    try {
        if (!connection)
            connection = std::make_unique<data::DatabaseConnection>(database_);
        const PrintContext context{*connection, printer, computerName_, settings_, *coordinator_, clock_};
        if (!retryKitchenOrders(context, strictToInt(entry.mesa), entry.path, QDateTime::currentDateTime()))
            coordinator_->kitchenBacklog().postpone(entry);
    } catch (const Error &e) {
        qDebug().noquote() << QStringLiteral("kitchen retry %1 of table %2 on %3 failed: %4")
                                  .arg(entry.attempts).arg(logText(entry.mesa), logText(entry.path), logText(e.message()));
    } catch (const std::exception &e) {
        connection.reset();
        qWarning().noquote() << QStringLiteral("kitchen retry of table %1 on %2 failed: %3")
                                    .arg(logText(entry.mesa), logText(entry.path), logText(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace comanda::printing
