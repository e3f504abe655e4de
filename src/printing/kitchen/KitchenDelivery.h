#pragma once

#include "printing/kitchen/KitchenComposing.h"
#include "printing/kitchen/KitchenModes.h"
#include "printing/kitchen/KitchenReading.h"
#include "printing/run/PrintContext.h"
#include "printing/run/PrintJournal.h"
#include "printing/run/PrinterStation.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace comanda::printing::kitchen {

// Delivering the tickets of one kitchen run for one table: the printers'
// turns, the confirmation, the backup printer, marking the rows printed and
// settling the retry backlog and the status board at the end.
//
// - A row is marked printed once its ticket has reached the printer,
//   confirmed by the printer when it can answer (DocumentDelivery.h); the
//   rows of a ticket that did not reach it stay pending and the table waits
//   for that printer in the kitchen backlog and on the status board.
//   A ticket whose earlier attempt may have reached the paper opens with
//   the reprint block (reprintBlock).
// - A printer path that fails is reported on the status board; its ticket
//   goes to the backup printer the settings name for the path, when there
//   is one, opened by lines naming the printer it was meant for, and its
//   rows are marked (the retry service then watches the failing printer).
// - A tablet's run does not try a printer the status board shows failing,
//   nor wait for its turn: the path fails at once with the printer's last
//   error. Only the retry service (`retry`) tries a failing printer.
// - In the "SIM" cut mode a printer path gets one final feed and cut after
//   its last group when it printed anything in the run (endPath), also
//   after a failure that ends the run (cutAfterFailure).
class KitchenDelivery {
public:
    KitchenDelivery(const PrintContext &context, KitchenReader &reader, const KitchenParameters &parameters, QString mesa,
                    bool retry);
    ~KitchenDelivery();

    KitchenDelivery(const KitchenDelivery &) = delete;
    KitchenDelivery &operator=(const KitchenDelivery &) = delete;

    // Prints a ticket on its station's printer, or on the backup printer of
    // a failing path. True when it went to the station's own printer.
    bool deliver(const PrinterStation &station, const Ticket &ticket, Mode mode);
    // Prints a ticket's report rendering on the spooler printer the
    // station's path names, then marks its rows; a failure fails the path
    // alone (its rows wait for the retry). True when it printed.
    bool deliverReport(const PrinterStation &station, const Ticket &ticket, const QString &templateName,
                       const QVariantMap &header);

    // A printer path's stations are done (`lastPrinted`: its last station
    // that printed a ticket, "SIM" cut mode).
    void endPath(const QString &path, const std::optional<PrinterStation> &lastPrinted);
    // A run that fails after a path printed still cuts that path (noexcept).
    void cutAfterFailure(const std::optional<PrinterStation> &lastPrinted) noexcept;
    // The path needs nothing more of this table.
    void served(const QString &path) { served_ << path; }
    bool failed(const QString &path) const;

    // Tells the backlog and the board how the paths of the run ended:
    // a served path has nothing of the table waiting; a failed one has the
    // rows the database still marks pending.
    void settle();
    void settleQuietly() noexcept;
    // Raises the first path failure the tablet must hear of.
    void raiseFailures() const;

private:
    struct PathFailure {
        QString path;
        QString message; // what the tablet receives (the backup's failure appended)
        bool backupFailed = false;
        bool raised = true; // false while the backup printed everything the path failed to
    };

    void holdPrinter(const QString &path);
    void releasePrinter();
    void setUp(const PrinterStation &station);
    void feedAndCut();
    void cutQuietly(const PrinterStation &station) noexcept;
    void noteFailure(const QString &path, const QString &message);
    std::optional<QString> knownFailure(const QString &path) const;
    std::optional<QString> printOn(const PrinterStation &station, const QString &path, const QStringList &lines,
                                   const Ticket &ticket, Mode mode);
    void showOnScreen(const PrinterStation &station, const QString &path, const Ticket &ticket);
    // Writes the ticket down before it goes to `printer`; returns its entry.
    qint64 recordSending(const Ticket &ticket, const QString &station, const QString &printer);
    // Records what became of an entry; a journal that fails now is logged.
    void settleEntry(qint64 entry, PrintJournal::Outcome outcome, const QString &error = {}) noexcept;
    // A failure that keeps the path's rows pending for the retry service.
    void failPath(const QString &path, const QString &message);
    void finishTicket(Mode mode, bool onBackup);
    // What became of a ticket sent to a printer.
    struct Attempt {
        bool printed = false;
        bool mayHavePrinted = false; // it failed after its bytes left
    };
    Attempt tryPrinter(const PrinterStation &station, const QStringList &lines, const Ticket &ticket, Mode mode);
    // The ticket on the backup printer of its failing path.
    Attempt printOnBackup(const PrinterStation &station, const Ticket &ticket, Mode mode, bool failedBefore,
                          const QStringList &reprint);
    QStringList reprintFor(const PrinterStation &station, const Ticket &ticket);
    bool markAndFinish(const Ticket &ticket, const QString &path, Mode mode, bool onBackup);

    const PrintContext &context_;
    KitchenReader &reader_;
    const KitchenParameters parameters_;
    const QString mesa_;
    const bool retry_;

    std::unique_lock<std::mutex> printerLock_;
    QString heldPath_;
    QStringList served_; // printer paths the run finished without failure
    QMap<QString, PathFailure> failures_; // by upper-case path
};

} // namespace comanda::printing::kitchen
