#pragma once

#include "data/Column.h"
#include "data/SqlParameters.h"
#include "data/TypedValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace comanda::data {

class DatabaseConnection;
class ResultCursor;
class Statement;
class Transaction;

// One row read from a query: its columns and their values.
class Row {
public:
    Row() = default;
    Row(QList<Column> columns, QList<QVariant> values) : columns_(std::move(columns)), values_(std::move(values)) {}

    qsizetype count() const { return values_.size(); }
    // The position of a column by name (without regard to case), or -1.
    qsizetype indexOf(const QString &name) const { return indexOfColumn(columns_, name); }
    QVariant value(qsizetype index) const { return values_.value(index); }
    // By name; an invalid QVariant when the row has no such column.
    QVariant value(const QString &name) const { return values_.value(indexOf(name)); }

private:
    QList<Column> columns_;
    QList<QVariant> values_;
};

// One parameterised statement on a connection. It is prepared once and may
// be run many times; parameters are named (":p1", ":pMESA", any letter case)
// and bound with the types they are declared with. Parameters that are not
// declared take the type of the value given. Every value is then converted
// strictly for the type the engine describes for its parameter: a value
// that does not fit fails, naming the parameter, before anything runs.
//
//   Query q(conexao, "SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=:p1",
//           {ParamSpec::integer("P1")});
//   q.setParam("p1", 12);
//   q.open();
//   if (q.next()) total = q.field("TOTAL").toDouble();
//
// Errors raise comanda::Error (DatabaseError for the engine's failures,
// with the engine's text). A statement that returns rows reads in the
// connection's read transaction, so each opening sees what was committed
// before it; any other statement runs in a transaction of its own that is
// committed at once, and waits for a row another transaction holds at most
// the connection's lock timeout.
//
// Two failures are met once more before they fail the call:
// - a statement kept from an earlier call that fails while the engine now
//   describes it otherwise (a column widened or retyped under it) is
//   prepared again and run again;
// - a change that meets an update conflict (the row was changed by a
//   transaction that committed while it waited) runs again in a new
//   transaction. A conflict that remains fails with one sentence naming the
//   table (DatabaseError::isConflict()).
class Query {
public:
    Query(DatabaseConnection &connection, const QString &sql, QList<ParamSpec> params = {});
    ~Query();

    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const SqlText &text() const { return text_; }
    const QList<ParamSpec> &params() const { return params_; }

    // Sets a parameter by name (without regard to case), converting the
    // value to the declared type. Raises comanda::Error when the value does
    // not convert or the statement has no such parameter.
    void setParam(const QString &name, const QVariant &value);
    void clearParams();
    // The values set since the last clearParams(), by upper-cased name.
    const QHash<QString, QVariant> &paramValues() const { return values_; }
    // For a statement written with positional "?" markers: one value per
    // marker, each named in failures by its label ("Field 'ID'").
    void setPositional(const QList<QVariant> &values, const QStringList &labels);

    // The columns of the result, as the engine describes them (the
    // statement is prepared if it was not yet).
    const QList<Column> &columns();
    // Whether the statement returns rows (prepared if it was not yet).
    bool returnsRows();

    void open(); // runs the statement; rows are read with next()
    bool next(); // moves to the next row; false after the last
    QVariant field(const QString &column) const; // by column name, any letter case
    QVariant field(int index) const;
    // The same taken apart, without making a QVariant (data/TypedValue.h);
    // a text points into the row, valid until the next call of next().
    EngineValue fieldValue(int index) const;
    Row row() const; // the current row whole
    void close(); // ends the rows
    bool isOpen() const;

    // Runs the statement in `transaction`, rows and changes alike, from now
    // on: nothing is committed here, and a conflict is not met again (the
    // transaction's owner decides, since it may hold rows already).
    void runIn(std::shared_ptr<Transaction> transaction);

    // Runs a statement that returns no rows; returns the rows affected.
    int execute();
    // The same; `check` is given the rows affected before the commit, and
    // when it raises, the change is undone.
    int execute(const std::function<void(int affected)> &check);

private:
    Statement &statement();
    void bind(Statement &statement);
    void release();
    // Runs `work` on the bound statement, meeting a changed description or
    // an update conflict once more (see above).
    template <typename Work>
    auto attempt(Work &&work);
    // Prepares the statement anew; true (and the new one kept) when the
    // engine now describes it otherwise.
    bool describedAnew();
    void openBound(Statement &statement);

    DatabaseConnection &connection_;
    SqlText text_;
    QList<ParamSpec> params_;
    QHash<QString, QVariant> values_; // by upper-cased name
    QStringList markerLabels_; // "Parameter P1" for each marker, named in failures
    std::unique_ptr<Statement> statement_;
    QList<QVariant> positional_;
    QStringList positionalLabels_;
    quint64 generation_ = 0; // of the attachment the statement was prepared on
    std::shared_ptr<Transaction> held_; // the owner's transaction (runIn)
    std::unique_ptr<ResultCursor> cursor_;
    bool keptWhenOpened_ = false; // the cursor's statement had run before
    qint64 rowsRead_ = 0; // of the cursor
};

} // namespace comanda::data
