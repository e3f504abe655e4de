#pragma once

#include "printing/run/KitchenBacklog.h"
#include "printing/driver/PosPrinter.h"
#include "printing/run/PrinterStatusBoard.h"
#include "printing/run/ScreenBoard.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

namespace comanda::printing {

class PrintJournal;

// The one piece of printing state that the sessions of a server share. It
// keeps print runs of different sessions from stepping on each other:
//
// - kitchenTable(mesa) is held by a kitchen print run from the moment it
//   knows its table to its end, so two runs for one table never read and
//   print the same pending rows; runs for different tables print at the
//   same time on different printers;
// - checkRequests() is held for a whole table check run, from reading the
//   pending check request to clearing the request table, so two runs never
//   clear the same request rows at once (which the database refuses as an
//   update conflict);
// - printer(path) is held while a run sends one document (its text, feeds,
//   cut and drawer pulse) to the printer at that path (compared without
//   regard to case), so a table check and a kitchen ticket on one printer
//   come out one after the other.
//
// Requests that do not print never take these locks. A run holds at most
// one printer lock at a time; it may take it while holding kitchenTable()
// or checkRequests(), and nothing takes those the other way round, so they
// cannot deadlock.
//
// It also carries the board where runs report how each printer is doing
// and which tables wait for it, the kitchen tickets waiting to be printed
// again, what the server has learnt of each printer's answers, and the
// spooler printer its report outputs use, and the kitchen screens' board.
class PrintCoordinator {
public:
    // The spooler printer of the server's report outputs: chosen by an
    // output that names an installed printer, kept for the outputs that
    // name none. Each server keeps its own, starting with none chosen.
    class ReportPrinter {
    public:
        // Held while one output chooses its printer and sends its
        // document, so that outputs of different sessions take turns.
        std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
        // The queue chosen before, empty at first; used with the lock held.
        QString &queue() { return queue_; }

    private:
        std::mutex mutex_;
        QString queue_;
    };

    // `journal`: where the kitchen tickets are recorded (PrintJournal.h);
    // a coordinator without one serves table checks only.
    explicit PrintCoordinator(std::shared_ptr<PrintJournal> journal = nullptr);

    // A printer found silent is asked again after this long.
    static constexpr std::chrono::minutes SilentRecheck{5};

    PrinterStatusBoard &statusBoard() { return statusBoard_; }
    KitchenBacklog &kitchenBacklog() { return kitchenBacklog_; }
    ReportPrinter &reportPrinter() { return reportPrinter_; }
    // The kitchen screens: their pages, open tiles and acknowledgements.
    ScreenBoard &screens() { return screens_; }
    // The print journal; raises comanda::Error when there is none.
    PrintJournal &journal() const;
    // Detaches the journal, if any, as a server does once it stopped.
    void closeJournal();

    // How the next document on the printer at `path` asks for answers:
    // Expect once the printer has answered (from then on silence means it
    // is off), StatusOnly once it answered its status but not the
    // confirmation (until it fails: it may come back restarted), Skip for
    // SilentRecheck after it left a question unanswered, Ask otherwise.
    AnswerMode answerMode(const QString &path) const;
    // Learns from what became of a document on the printer at `path`.
    void noteDelivery(const QString &path, Delivery delivery);
    // Shows on the board whether the status the printer at `path` gave for
    // its last document says its paper is near its end.
    void notePaper(const QString &path, const std::optional<PrinterStatus> &status);

    // A document reached the printer at `path` (`confirmed`: the printer
    // said so): the board shows it, the kitchen tickets waiting for it fall
    // due.
    void reportPrinted(const QString &path, bool confirmed);
    // An attempt on the printer at `path` failed with `error`: the board
    // shows it, the kitchen tickets waiting for it wait for its next turn.
    void reportFailure(const QString &path, const QString &error);

    std::unique_lock<std::mutex> kitchenTable(const QString &mesa);
    // The kitchen-run lock of `mesa` when no other run holds it; a lock
    // that owns nothing otherwise.
    std::unique_lock<std::mutex> kitchenTableIfFree(const QString &mesa);
    std::unique_lock<std::mutex> checkRequests();
    // Held while the server looks for kitchen slips and prints them, so two
    // of its threads never print one slip twice; a printer lock may be
    // taken while holding it, nothing takes it the other way round.
    std::unique_lock<std::mutex> kitchenSlips() { return std::unique_lock<std::mutex>(kitchenSlips_); }
    std::unique_lock<std::mutex> printer(const QString &path);
    // The printer lock of `path` when no other run holds it; a lock that
    // owns nothing otherwise.
    std::unique_lock<std::mutex> printerIfFree(const QString &path);

private:
    // The mutex of `key` in `registry`, created at first use; entries are
    // never dropped, so a mutex outlives every lock on it.
    std::shared_ptr<std::mutex> mutexIn(QHash<QString, std::shared_ptr<std::mutex>> &registry, const QString &key);
    std::unique_lock<std::mutex> lockIn(QHash<QString, std::shared_ptr<std::mutex>> &registry, const QString &key);

    const std::shared_ptr<PrintJournal> journal_;
    std::mutex checkRequests_;
    std::mutex kitchenSlips_;
    std::mutex registries_;
    QHash<QString, std::shared_ptr<std::mutex>> tables_;
    QHash<QString, std::shared_ptr<std::mutex>> printers_;
    PrinterStatusBoard statusBoard_;
    KitchenBacklog kitchenBacklog_;
    ReportPrinter reportPrinter_;
    ScreenBoard screens_;

    // What each printer (by upper-case path) did with the last question:
    // answered, or left it unanswered at the time given.
    struct Answers {
        bool answered = false;
        bool noConfirmation = false;
        std::chrono::steady_clock::time_point silentSince;
    };
    mutable std::mutex answersMutex_;
    QHash<QString, Answers> answers_;
};

} // namespace comanda::printing
