#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <mutex>
#include <optional>

namespace comanda::printing {

// What the server knows of each printer it has sent documents to, shared by
// every session of the server: whether the last document reached it, the
// last error and since when it has been failing, whether it confirms what
// it printed, and which tables have kitchen rows waiting for it. Print runs
// report here; the status method, the window and the log read it.
//
// Printers are told apart by their path compared without regard to case,
// as the printing coordinator does; the path first reported is the one
// shown. Every member may be called from any thread.
class PrinterStatusBoard : public QObject {
    Q_OBJECT

public:
    struct WaitingTable {
        QString mesa;
        int rows = 0;
        QDateTime since; // when rows of this table started waiting
    };

    struct PrinterState {
        QString path;
        bool failing = false;
        QString lastError; // the last failure's text, kept after recovery
        QDateTime failingSince; // valid while failing
        bool confirmed = true; // false: it took the last document without confirming it
        bool noConfirmation = false; // it answers its status but never confirms: no longer asked to
        bool paperNearEnd = false; // its paper roll is near its end
        QDateTime lastPrinted;
        QList<WaitingTable> waiting; // ordered by table
    };

    // A document reached the printer at `path`; `confirmed` tells whether
    // the printer said it printed it (false for a printer that cannot
    // answer or does not). Ends a failure.
    void printed(const QString &path, bool confirmed);
    // A document for the printer at `path` failed with `error`.
    void failed(const QString &path, const QString &error);
    // `rows` kitchen rows of table `mesa` wait for the printer at `path`;
    // 0 means none wait any more.
    void setWaiting(const QString &path, const QString &mesa, int rows);

    // The printer at `path` answers its status but does not confirm what it
    // printed ("sem confirmação"), or does again (false).
    void setNoConfirmation(const QString &path, bool noConfirmation);
    // The printer at `path` reported its paper near its end ("papel
    // acabando"), or no longer does; it stays in service either way.
    void setPaperNearEnd(const QString &path, bool nearEnd);

    // Kitchen rows pending for longer than the stale setting: they print
    // only when asked (a tablet sending the table, or print-pending).
    struct StaleTable {
        QString mesa;
        int rows = 0;
        QDateTime since; // when its oldest stale row was ordered
    };
    // `rows` stale rows of table `mesa`; 0 means none any more.
    void setStale(const QString &mesa, int rows, const QDateTime &since);
    QList<StaleTable> staleTables() const;

    // Every printer known, ordered by path.
    QList<PrinterState> printers() const;
    // The printers failing now.
    QList<PrinterState> failingPrinters() const;
    // The last error of the printer at `path` while it is failing; nullopt
    // when it is not failing (or not known).
    std::optional<QString> failure(const QString &path) const;

signals:
    // Something changed; emitted on the reporting thread, after the board's
    // lock was released.
    void changed();

private:
    PrinterState &entry(const QString &path);
    // Sets a flag of the printer at `path`, logging the change's text (none when empty).
    void setFlag(const QString &path, bool PrinterState::*flag, bool value, const QString &onText, const QString &offText);

    mutable std::mutex mutex_;
    std::map<QString, PrinterState> printers_; // by lower-case path
    QList<StaleTable> stale_; // ordered by table
};

} // namespace comanda::printing
