#pragma once

#include "common/Error.h"

#include <QString>
#include <functional>
#include <memory>

namespace comanda::data {
class DatabaseConnection;
class Transaction;
} // namespace comanda::data

namespace comanda::printing {

// Another print run, on this order server or another, or another program
// holds a table's rows longer than the lock timeout: nothing was printed.
// The engine's text and statement stay in the operator's log.
class TableBusyError : public Error {
public:
    TableBusyError(const QString &mesa, QString detail);
    QString logDetail() const override { return detail_; }

private:
    QString detail_;
};

// The rows one print run of a table prints, held in the database from
// before its first byte to the commit after its last confirmation, so that
// two runs of one table (on one order server or several on one database)
// never print the same rows.
//
// take() runs the statement that takes the rows (a SELECT ... WITH LOCK,
// a DELETE) in a write transaction of the hold's own, which waits for rows
// another transaction holds at most the connection's lock timeout. A
// conflict met sooner (the holder committed or rolled back, or the engine
// broke a deadlock) takes them again in a new transaction, where the other
// run's work is seen; one met after the timeout raises TableBusyError.
// Statements given transaction() run in the hold; commit() makes their
// changes seen by all and lets the rows go. A hold that goes uncommitted
// is rolled back: its rows are as they were.
class TableHold {
public:
    TableHold(data::DatabaseConnection &connection, QString mesa);
    ~TableHold();

    TableHold(const TableHold &) = delete;
    TableHold &operator=(const TableHold &) = delete;

    void take(const std::function<void(const std::shared_ptr<data::Transaction> &)> &statement);
    bool isHeld() const { return transaction_ != nullptr; }
    const std::shared_ptr<data::Transaction> &transaction() const { return transaction_; }
    void commit();

private:
    data::DatabaseConnection &connection_;
    const QString mesa_;
    std::shared_ptr<data::Transaction> transaction_;
};

} // namespace comanda::printing
