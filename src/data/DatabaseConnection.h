#pragma once

#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <utility>

namespace comanda::data {

class Attachment;
class Query;
class Statement;
class Transaction;
struct ParamSpec;

// How to reach the database: a file path (the embedded engine opens it in
// this process) or a server form ("host:path", "host/port:path").
struct DatabaseSettings {
    QString database;
    QString user;
    QString password; // a secret: never logged
    // How long a change waits for a row another transaction holds before it
    // fails with a conflict, in seconds.
    int lockTimeoutS = 5;

    bool operator==(const DatabaseSettings &) const = default;
};

// One session's access to the restaurant's Firebird database: its
// attachment (character set WIN1252), the one read-only read-committed
// transaction in which all its reads run (kept open: a read costs no
// commit), and its prepared statements, kept for the next use.
//
// A lost attachment (network error, server shut down or restarted) is let
// go when a call reports it, with every statement, transaction and cursor
// made on it: the call that met the loss fails, the next use attaches
// afresh.
//
// A connection belongs to the thread that uses it.
class DatabaseConnection {
public:
    // Attaches now; raises DatabaseError with the engine's text when it
    // cannot.
    explicit DatabaseConnection(const DatabaseSettings &settings);
    ~DatabaseConnection();

    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // The attachment, made afresh when it was lost.
    Attachment &attachment();
    // The session's read transaction, started at its first use.
    Transaction &readTransaction();
    // A write transaction of its own, with the connection's lock timeout.
    std::shared_ptr<Transaction> beginWrite();
    qint64 lockTimeoutMs() const { return qint64(settings_.lockTimeoutS) * 1000; }
    bool isOpen() const { return attachment_ != nullptr; }
    // Changes whenever an attachment is made or let go: statements and
    // cursors made under another generation are no longer usable.
    quint64 generation() const { return generation_; }

    // A prepared statement of this text for the caller's own use: one kept
    // from before, or prepared now.
    std::unique_ptr<Statement> takeStatement(const QString &sql);
    // A statement of this text prepared now, never one kept from before.
    std::unique_ptr<Statement> prepare(const QString &sql);
    // Keeps a statement taken with takeStatement() for its next use.
    void giveBack(std::unique_ptr<Statement> statement, quint64 generation);

    // A query of this text kept by the connection from one call to the
    // next, with its parameter map and its prepared statement: a lookup
    // that runs on every call builds nothing anew. It comes closed, its
    // parameters cleared; the caller uses it within one call and does not
    // hold it across another use of the same text.
    Query &keptQuery(const QString &sql, const QList<ParamSpec> &params);

    // Runs `work`; when it fails because the attachment was lost, the
    // attachment is let go before the failure goes on.
    template <typename Work>
    auto guarded(Work &&work) -> decltype(work())
    {
        try {
            return work();
        } catch (...) {
            forgetWhenLost();
            throw;
        }
    }

private:
    void forgetWhenLost();
    void forget();

    DatabaseSettings settings_;
    std::shared_ptr<Attachment> attachment_;
    std::shared_ptr<Transaction> readTransaction_;
    std::map<QString, std::unique_ptr<Statement>> statements_;
    std::map<QString, std::unique_ptr<Query>> queries_; // keptQuery()
    quint64 generation_ = 0;
};

} // namespace comanda::data
