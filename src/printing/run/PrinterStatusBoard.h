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
        QDateTime since;   // when rows of this table started waiting
    };

    struct PrinterState {
        QString path;
        bool failing = false;
        QString lastError;      // the last failure's text, kept after recovery
        QDateTime failingSince; // valid while failing
        bool confirmed = true;  // false: it took the last document without confirming it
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

    mutable std::mutex mutex_;
    std::map<QString, PrinterState> printers_;   // by lower-case path
};

} // namespace comanda::printing
