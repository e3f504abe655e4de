#pragma once

#include "data/DatabaseConnection.h"
#include "printing/driver/PauseClock.h"
#include "printing/run/PrintCoordinator.h"
#include "printing/run/PrintingSettings.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace comanda::printing {

// Prints again, without any tablet, the kitchen tickets that failed on
// their printer: one per server, on a thread of its own with its own
// database connection and printer driver. It takes the entries of the
// coordinator's kitchen backlog as they fall due (a growing pause between
// attempts, 2 s up to 60 s) and runs the kitchen run for that table and
// printer path (retryKitchenOrders), which prints the rows the database
// still marks pending once the printer answers. The run holds the table's
// and the printer's locks as a tablet's run does, so a tablet sending the
// table meanwhile never gets its rows printed twice. It is the one that
// waits on a failing printer: tablets' runs do not try a printer the
// status board shows failing. A watched printer (no table waits for it) is
// asked whether it is back with an empty document (probePrinter).
//
// At its start it resumes what a stopped server left: tickets written to
// the print journal whose outcome never came are marked uncertain (they
// reprint opened by the reprint block), and every table with pending kitchen
// rows is retried at once on each of this computer's kitchen printers,
// without any tablet. Rows ordered longer ago than the settings' stale
// time are never printed by a retry: the board lists them and they print
// when asked (a tablet sending the table, or print-pending).
//
// Unless the settings turn slips off, a second thread of its own looks
// every few seconds for printed rows changed elsewhere (the sales system,
// another order server) and prints their kitchen slips, and sends again
// the slips whose printer is back (printSlips, KitchenSlips.h).
//
// Stopping (or destroying) it waits for a retry in progress to end, then
// detaches the print journal (a server stops its sessions first).
class KitchenRetryService {
public:
    KitchenRetryService(const data::DatabaseSettings &database, const QString &computerName, const PrintingSettings &settings,
                        std::shared_ptr<PrintCoordinator> coordinator, PauseClock &clock);
    ~KitchenRetryService();

    KitchenRetryService(const KitchenRetryService &) = delete;
    KitchenRetryService &operator=(const KitchenRetryService &) = delete;

    void stop();

    // Waits up to `limit` for the start-up work above (the journal settled,
    // the pending tables queued); true once it is done.
    bool waitResumed(std::chrono::milliseconds limit) const;

private:
    void run(std::stop_token stop);
    // Resumes the journal and the pending tables; false when the database
    // could not be read (tried again a little later).
    bool resume(std::unique_ptr<data::DatabaseConnection> &connection);
    void retry(std::unique_ptr<data::DatabaseConnection> &connection, PosPrinter &printer, const KitchenBacklog::Entry &entry);
    // A watched printer: asks whether it is back.
    void probe(PosPrinter &printer, const KitchenBacklog::Entry &entry);
    void sweepSlips(std::stop_token stop);

    const data::DatabaseSettings database_;
    const QString computerName_;
    const PrintingSettings settings_;
    const std::shared_ptr<PrintCoordinator> coordinator_;
    PauseClock &clock_;
    mutable std::mutex resumedMutex_;
    mutable std::condition_variable resumedChanged_;
    bool resumed_ = false;
    std::jthread thread_;
    std::jthread sweep_;
};

} // namespace comanda::printing
