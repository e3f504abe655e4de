#pragma once

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "printing/run/ScreenTile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace comanda::data {
class Attachment;
class Transaction;
} // namespace comanda::data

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
        Sending, // written, its bytes leaving (or the process stopped meanwhile)
        Confirmed, // the printer said it printed it
        Unconfirmed, // the printer took it without confirming it
        Uncertain, // it failed after its bytes left: it may be on paper
        Failed, // it never reached the printer
    };

    // What the kitchen was told of a row: the values a later change of the
    // row is found by (a slip's rows carry the values it told).
    struct Facts {
        double quantity = 0; // QTDE
        QString half; // MEIAPIZZA as "SIM"/"NAO"; empty for a second half (its IDPIZZA tells)
        int idPizza = 0; // IDPIZZA, 0 for none
        QString waiter; // the name of the row's waiter
        bool gone = false; // a slip told the kitchen the row is cancelled
    };

    struct Row {
        int id = 0; // TBCOMANDA_DETALHE.ID
        QStringList printedAs; // the ticket's lines for the row
        Facts facts;
    };

    struct Ticket {
        QString computer;
        int mesa = 0;
        QString station; // the printer path of the station the rows belong to
        QString printer; // the printer path it went to (a backup's, when it did)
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

    // What the kitchen was last told of each row a station printed: per row
    // and station, the latest ticket of `computer` sent since `since` that
    // reached its printer (confirmed or unconfirmed), or the latest slip,
    // whatever became of it.
    struct Told {
        qint64 entry = 0; // the ticket or slip
        int mesa = 0;
        QString station;
        Row row;
    };
    QList<Told> toldRows(const QString &computer, const QDateTime &since);

    // Writes a slip down (Sending) and claims each of its rows' changes,
    // one per row and the entry `Told::entry` it changes, in one
    // transaction: a change another order server claimed already is left
    // out. `document` makes the slip's lines from the rows it claimed.
    // Nothing is written, and nothing returned, when it claimed none.
    struct Claim {
        qint64 told = 0; // the entry whose row changed
        Row row; // the row as the slip tells it
    };
    struct Slip {
        qint64 id = 0;
        QStringList document;
    };
    std::optional<Slip> claimSlip(const Ticket &slip, const QList<Claim> &claims,
                                  const std::function<QStringList(const QList<Row> &)> &document);

    // Writes down a document kept whole to be sent again if need be (a
    // screen's paper copy: `entry.kind` "copy", no rows), Sending; returns
    // its number.
    qint64 recordDocument(const Ticket &entry, const QStringList &document);

    // The slips and paper copies of `computer` that did not reach their
    // printer (failed) or may not have (uncertain), to be sent again.
    struct Unsent {
        qint64 id = 0;
        QString kind; // "slip" or "copy"
        int mesa = 0;
        QString station;
        QString printer; // where it was last sent
        Outcome outcome = Outcome::Failed;
        QDateTime sentAt; // its last sending (the one that may be on paper when uncertain)
        QStringList document;
    };
    QList<Unsent> unsentDocuments(const QString &computer);
    // Takes unsent document `id` to send it again (Sending); false when
    // another order server took it first.
    bool retakeDocument(qint64 id);

    // The kitchen screens' tiles (ScreenBoard.h), each kept with the entry
    // it shows: a tile shown on `screen` of `computer`; returns its number.
    qint64 openTile(const QString &computer, const QString &screen, const ScreenTile &tile);
    // A tile's rows changed (a slip struck them).
    void updateTile(qint64 id, const ScreenTile &tile);
    // A tile no page acknowledged: it was never shown.
    void dropTile(qint64 id);
    // A tile bumped at `when`, or recalled (an invalid time).
    void bumpTile(qint64 id, const QDateTime &when);
    // The tiles of `computer`'s screens whose entry reached its screen: the
    // open ones and those bumped since `since`, in the order they came.
    struct StoredTile {
        QString screen;
        ScreenTile tile;
        QDateTime bumped; // invalid while open
    };
    QList<StoredTile> screenTiles(const QString &computer, const QDateTime &since);

private:
    data::Attachment &attachment();
    void ensureSchema();
    void ensureTables(const QString &presentSql, const QStringList &statements);
    template <typename Work>
    auto inTransaction(Work &&work);

    const data::DatabaseSettings settings_;
    std::mutex mutex_;
    std::shared_ptr<data::Attachment> attachment_;
};

} // namespace comanda::printing
