#pragma once

#include "common/Error.h"
#include "data/DatabaseConnection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace comanda::data {
class Attachment;
class Transaction;
}

namespace comanda::printing {

// A failure of the print journal (not of a printer): a ticket that cannot
// be written down is not sent.
class JournalError : public Error {
public:
    using Error::Error;
};

// The server's own record of every kitchen ticket it sends, kept in a
// Firebird database of its own beside the sales system's (the sales
// system's tables are never touched): per ticket, the computer that sent
// it, the table, the station's printer path and the printer it went to,
// its rows with the text each printed as, when it was sent and what became
// of it. A ticket is written before its bytes leave and settled after, in
// transactions of their own, so that after a crash the server knows which
// tickets may be on paper. Order servers on one sales database share it.
//
// The database is created, with its tables, on first use; creating it at
// the same moment from two servers is harmless. Each call attaches afresh
// after a lost connection. Every member may be called from any thread;
// failures raise JournalError ("Diário de impressão: ..." with the
// engine's text).
class PrintJournal {
public:
    // What became of a ticket.
    enum class Outcome {
        Sending,       // written, its bytes leaving (or the process stopped meanwhile)
        Confirmed,     // the printer said it printed it
        Unconfirmed,   // the printer took it without confirming it
        Uncertain,     // it failed after its bytes left: it may be on paper
        Failed,        // it never reached the printer
    };

    struct Row {
        int id = 0;             // TBCOMANDA_DETALHE.ID
        QStringList printedAs;  // the ticket's lines for the row
    };

    struct Ticket {
        QString computer;
        int mesa = 0;
        QString station;        // the printer path of the station the rows belong to
        QString printer;        // the printer path it went to (a backup's, when it did)
        QString kind = QStringLiteral("ticket");
        QList<Row> rows;
    };

    explicit PrintJournal(data::DatabaseSettings settings);
    ~PrintJournal();

    PrintJournal(const PrintJournal &) = delete;
    PrintJournal &operator=(const PrintJournal &) = delete;

    // An outcome as the journal writes it: "sending", "confirmed", ...
    static QString outcomeName(Outcome outcome);

    // Where the journal of a sales database lives by default: the file
    // "comanda-journal.fdb" in the same folder, through the same server;
    // empty when the database is named without a folder (an alias).
    static QString defaultLocation(const QString &salesDatabase);

    const QString &location() const { return settings_.database; }

    // Detaches now, as a server that stops does before the program's end
    // (the engine does not take an attachment left for its own exit); the
    // next call attaches again.
    void close();

    // Writes a ticket about to be sent (Sending) and returns its number.
    qint64 recordSending(const Ticket &ticket);
    // Records what became of ticket `id`; `error` the failure's text.
    void settle(qint64 id, Outcome outcome, const QString &error = {});

    // When the first kitchen ticket that carried one of `rows` was sent,
    // of those that may have reached the paper (every outcome but Failed);
    // nothing when none did.
    std::optional<QDateTime> firstSent(const QList<int> &rows);

    // Tickets of `computer` still Sending (the process stopped between
    // their bytes and their outcome) become Uncertain; returns how many.
    int settleInterrupted(const QString &computer);
    // Removes tickets sent before `before`; returns how many.
    int forgetBefore(const QDateTime &before);

    // The tickets of `computer` sent since `since` that ended with
    // `outcome`, as (table, station) pairs, for the log and the tests.
    struct Sent {
        qint64 id = 0;
        int mesa = 0;
        QString station;
        QString printer;
        Outcome outcome = Outcome::Sending;
        QList<int> rows;
    };
    QList<Sent> tickets(const QString &computer);

private:
    data::Attachment &attachment();
    void ensureSchema();
    template <typename Work>
    auto inTransaction(Work &&work);

    const data::DatabaseSettings settings_;
    std::mutex mutex_;
    std::shared_ptr<data::Attachment> attachment_;
};

} // namespace comanda::printing
