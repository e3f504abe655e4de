#include "printing/kitchen/KitchenRetryService.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/Log.h"
#include "printing/kitchen/KitchenReading.h"
#include "printing/kitchen/KitchenRun.h"
#include "printing/kitchen/KitchenSlips.h"
#include "printing/run/PrintJournal.h"
#include "printing/driver/PosPrinter.h"
#include "printing/run/DocumentDelivery.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <condition_variable>
#include <mutex>

namespace comanda::printing {

namespace {

// The print journal keeps its tickets this many days.
constexpr int JournalDays = 30;
// A start that could not read the database tries again after this long.
constexpr std::chrono::seconds ResumeRetryPause{10};
// How often the rows the kitchen printed are compared with the database
// for changes made elsewhere (the sales system, another order server).
constexpr std::chrono::seconds SlipSweepPause{5};

// Waits `pause` or until a stop is requested; false when it was.
bool waitFor(std::stop_token stop, std::chrono::seconds pause)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    // cppcheck-suppress localMutex ; nothing else notifies: the wait wakes at the pause's end or on a stop request
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
}

// The pending rows ordered longer ago than `staleAfter`.
struct StaleRows {
    QSet<int> ids;
    QDateTime oldest;
};

StaleRows staleRows(const QList<kitchen::KitchenReader::PendingAge> &rows, const QDateTime &now, std::chrono::minutes staleAfter)
{
    StaleRows stale;
    const QDateTime limit = now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(staleAfter).count());
    for (const kitchen::KitchenReader::PendingAge &row : rows) {
        if (!row.ordered.isValid() || row.ordered >= limit)
            continue;
        stale.ids.insert(row.id);
        if (!stale.oldest.isValid() || row.ordered < stale.oldest)
            stale.oldest = row.ordered;
    }
    return stale;
}

} // namespace

KitchenRetryService::KitchenRetryService(const data::DatabaseSettings &database, const QString &computerName,
                                         const PrintingSettings &settings, std::shared_ptr<PrintCoordinator> coordinator,
                                         PauseClock &clock)
    : database_(database), computerName_(computerName), settings_(settings), coordinator_(std::move(coordinator)), clock_(clock),
      thread_([this](std::stop_token stop) { run(stop); })
{
    if (kitchen::sweepsJournal(settings_))
        sweep_ = std::jthread([this](std::stop_token stop) { sweepSlips(stop); });
}

KitchenRetryService::~KitchenRetryService()
{
    stop();
}

void KitchenRetryService::stop()
{
    if (sweep_.joinable()) { // it uses the journal the retry thread detaches at its end
        sweep_.request_stop();
        sweep_.join();
    }
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

bool KitchenRetryService::waitResumed(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(resumedMutex_);
    return resumedChanged_.wait_for(lock, limit, [this] { return resumed_; });
}

void KitchenRetryService::run(std::stop_token stop)
{
    // Made on this thread and used by it alone; the connection is made
    // afresh after a failure.
    std::unique_ptr<data::DatabaseConnection> connection;
    PosPrinter printer(settings_.codePage, clock_);
    printer.setTagsInFreeText(settings_.tagsInFreeText);
    while (!resume(connection) && waitFor(stop, ResumeRetryPause)) {
    }
    {
        const std::lock_guard lock(resumedMutex_);
        resumed_ = true;
    }
    resumedChanged_.notify_all();
    while (const std::optional<KitchenBacklog::Entry> entry = coordinator_->kitchenBacklog().nextDue(stop)) {
        if (entry->isWatch())
            probe(printer, *entry);
        else
            retry(connection, printer, *entry);
    }
    // The sessions ended before the service: the journal is detached here,
    // on a thread that used it (the engine stalls detaching it on the
    // program's main thread once a stop signal came).
    coordinator_->closeJournal();
}

void KitchenRetryService::sweepSlips(std::stop_token stop)
{
    std::unique_ptr<data::DatabaseConnection> connection;
    PosPrinter printer(settings_.codePage, clock_);
    printer.setTagsInFreeText(settings_.tagsInFreeText);
    while (waitFor(stop, SlipSweepPause)) {
        try {
            if (!connection)
                connection = std::make_unique<data::DatabaseConnection>(database_);
            const PrintContext context{*connection, printer, computerName_, settings_, *coordinator_, clock_};
            kitchen::printSlips(context, QDateTime::currentDateTime());
        } catch (const Error &e) {
            connection.reset();
            qDebug().noquote() << QStringLiteral("kitchen slips not looked for: %1").arg(logText(e.message()));
        }
    }
}

bool KitchenRetryService::resume(std::unique_ptr<data::DatabaseConnection> &connection)
{
    try {
        if (!settings_.screens.tokens.isEmpty())
            coordinator_->screens().restore(computerName_); // when the start could not
        PrintJournal &journal = coordinator_->journal();
        if (const int interrupted = journal.settleInterrupted(computerName_))
            qWarning().noquote() << QStringLiteral("%1 kitchen tickets were being sent when the server stopped: they "
                                                   "may be on paper and print again marked as reprints")
                                        .arg(interrupted);
        journal.forgetBefore(QDateTime::currentDateTime().addDays(-JournalDays));
        if (!connection)
            connection = std::make_unique<data::DatabaseConnection>(database_);
        kitchen::KitchenReader reader(*connection, nullptr);
        const QStringList paths = reader.kitchenPaths(reader.parameters().routing, computerName_);
        const QList<int> tables = paths.isEmpty() ? QList<int>() : reader.pendingTables();
        for (int mesa : tables) {
            for (const QString &path : paths)
                coordinator_->kitchenBacklog().resume(QString::number(mesa), path);
        }
        if (!tables.isEmpty())
            qInfo().noquote() << QStringLiteral("%1 tables have kitchen rows pending: printing them now").arg(tables.size());
        else
            connection.reset(); // made again at the first retry
        return true;
    } catch (const Error &e) {
        connection.reset();
        qWarning().noquote() << QStringLiteral("kitchen rows pending at start not read yet: %1").arg(logText(e.message()));
        return false;
    }
}

void KitchenRetryService::probe(PosPrinter &printer, const KitchenBacklog::Entry &entry)
{
    try {
        probePrinter(printer, settings_, *coordinator_, entry.path, entry.model, entry.speed);
    } catch (const Error &e) {
        qDebug().noquote() << QStringLiteral("printer %1 still failing (check %2): %3")
                                  .arg(logText(entry.path))
                                  .arg(entry.attempts)
                                  .arg(logText(e.message()));
    }
}

void KitchenRetryService::retry(std::unique_ptr<data::DatabaseConnection> &connection, PosPrinter &printer,
                                const KitchenBacklog::Entry &entry)
{
    try {
        if (!connection)
            connection = std::make_unique<data::DatabaseConnection>(database_);
        const PrintContext context{*connection, printer, computerName_, settings_, *coordinator_, clock_};
        const int mesa = strictToInt(entry.mesa);
        const QDateTime now = QDateTime::currentDateTime();
        const StaleRows stale =
            staleRows(kitchen::KitchenReader(*connection, nullptr).pendingAges(mesa), now, settings_.staleAfter);
        if (!retryKitchenOrders(context, mesa, entry.path, now, stale.ids))
            coordinator_->kitchenBacklog().postpone(entry);
        coordinator_->statusBoard().setStale(entry.mesa, static_cast<int>(stale.ids.size()), stale.oldest);
    } catch (const Error &e) {
        qDebug().noquote() << QStringLiteral("kitchen retry %1 of table %2 on %3 failed: %4")
                                  .arg(entry.attempts)
                                  .arg(logText(entry.mesa), logText(entry.path), logText(e.message()));
    } catch (const std::exception &e) {
        connection.reset();
        qWarning().noquote() << QStringLiteral("kitchen retry of table %1 on %2 failed: %3")
                                    .arg(logText(entry.mesa), logText(entry.path), logText(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace comanda::printing
