/*
 * Runs one parameterised statement over a connection: the statement is borrowed at first use,
 * bound again for each run and given back at the end. open() and execute() go through attempt(),
 * which decides whether a failure is worth another run; next() makes the same decision for a
 * failure that shows only at the first fetch. The generation stored beside the statement ties it
 * and its cursor to one attachment, and once the connection has moved to another, neither is used
 * again.
 */
#include "Query.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/DatabaseError.h"
#include "data/Statement.h"
#include "data/Transaction.h"

#include <QElapsedTimer>

namespace comanda::data {

Query::Query(DatabaseConnection &connection, const QString &sql, QList<ParamSpec> params)
    : connection_(connection), text_(sql), params_(std::move(params))
{
    for (const QString &name : text_.markers())
        markerLabels_.append(QStringLiteral("Parameter ") + name);
}

Query::~Query()
{
    release();
}

// The cursor goes first, so that the statement is not handed back with this query's rows still
// open on it.
void Query::release()
{
    cursor_.reset();
    if (statement_)
        connection_.giveBack(std::move(statement_), generation_);
}

// A declared parameter is stored even when the text has no marker for it, and bind() then never
// looks it up; an undeclared one must match a marker.
void Query::setParam(const QString &name, const QVariant &value)
{
    const QString upper = name.toUpper();
    for (const ParamSpec &spec : params_) {
        if (spec.name.toUpper() == upper) {
            values_.insert(upper, convertParameter(spec, value));
            return;
        }
    }
    if (!text_.markers().contains(upper))
        throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
    values_.insert(upper, convertParameter(ParamSpec::untyped(name), value));
}

// Values from setPositional() stay. A named marker without a value is bound as an invalid
// QVariant, not left out.
void Query::clearParams()
{
    values_.clear();
}

void Query::setPositional(const QList<QVariant> &values, const QStringList &labels)
{
    positional_ = values;
    positionalLabels_ = labels;
}

Statement &Query::statement()
{
    if (statement_ && generation_ != connection_.generation()) {
        // Prepared on an attachment that was lost since.
        cursor_.reset();
        // Dropped instead of given back, since the connection could not run it on its present
        // attachment.
        statement_.reset();
    }
    if (!statement_) {
        statement_ = connection_.takeStatement(text_.positional());
        generation_ = connection_.generation();
    }
    return *statement_;
}

// Needs a statement already in place to compare with. An equal description means that preparing
// again would not cure the failure, so the new statement is discarded and the caller lets its
// exception through.
bool Query::describedAnew()
{
    std::unique_ptr<Statement> fresh;
    try {
        fresh = connection_.prepare(text_.positional());
    } catch (const Error &) {
        return false; // it cannot be prepared now either: the first failure stands
    }
    if (fresh->describesLike(*statement_))
        return false;
    cursor_.reset();
    statement_ = std::move(fresh);
    generation_ = connection_.generation();
    return true;
}

// Each remedy has its own flag, so `work` runs at most three times: at first, after a new
// preparation and after a conflict. It must therefore be able to start over from nothing.
template <typename Work>
auto Query::attempt(Work &&work)
{
    bool preparedAgain = false;
    bool ranAgain = false;
    for (;;) {
        // Set anew on each turn: when statement() itself fails, both stay false and neither remedy
        // applies.
        bool kept = false;
        bool change = false;
        QElapsedTimer waited;
        waited.start();
        try {
            return connection_.guarded([&] {
                Statement &s = statement();
                kept = s.runs() > 0;
                change = !s.returnsRows();
                bind(s);
                return work(s);
            });
        } catch (const DatabaseError &e) {
            if (!e.connectionLost() && kept && !preparedAgain && describedAnew()) {
                preparedAgain = true;
                continue;
            }
            // The engine words a wait that ran out as an update conflict
            // too; only one that ended sooner (the holder committed) may
            // succeed now.
            if (change && !held_ && !ranAgain && e.isUpdateConflict() && waited.elapsed() < connection_.lockTimeoutMs()) {
                // With a lock timeout of 5000 ms, a conflict after 1200 ms comes here and one
                // after 5000 ms is thrown. As nothing is held, the next turn begins a new
                // transaction, which sees what the other one committed.
                ranAgain = true;
                continue;
            }
            throw;
        }
    }
}

const QList<Column> &Query::columns()
{
    return statement().columns();
}

bool Query::returnsRows()
{
    return statement().returnsRows();
}

void Query::bind(Statement &statement)
{
    // Positional values count only for a text without named markers; otherwise the named ones are
    // bound, in marker order.
    if (text_.markers().isEmpty() && !positional_.isEmpty()) {
        statement.bind(positional_, positionalLabels_);
        return;
    }
    QList<QVariant> values;
    values.reserve(text_.markers().size());
    for (const QString &name : text_.markers()) {
        const auto given = values_.constFind(name);
        values.append(given != values_.constEnd() ? *given : QVariant());
    }
    statement.bind(values, markerLabels_);
}

void Query::openBound(Statement &s)
{
    // Taken before this run, so that it tells of earlier runs only; next() relies on it.
    keptWhenOpened_ = s.runs() > 0;
    rowsRead_ = 0;
    if (s.returnsRows()) {
        cursor_ = s.open(connection_.attachment(), held_ ? *held_ : connection_.readTransaction());
        return;
    }
    // A change, committed at once (unless held); one that returns a row keeps it.
    const std::shared_ptr<Transaction> transaction = held_ ? held_ : connection_.beginWrite();
    // A change such as INSERT ... RETURNING can have columns although returnsRows() is false; its
    // row is then read through the cursor, after the commit below.
    if (s.columns().isEmpty())
        s.execute(connection_.attachment(), *transaction);
    else
        cursor_ = s.open(connection_.attachment(), *transaction);
    if (!held_)
        transaction->commit();
}

void Query::open()
{
    close();
    attempt([&](Statement &s) { openBound(s); });
}

// Reaching the last row does not close the cursor, so this stays true until close() or a new
// attachment. A change without columns never opens one.
bool Query::isOpen() const
{
    return cursor_ && generation_ == connection_.generation();
}

bool Query::next()
{
    if (!isOpen())
        return false;
    try {
        const bool more = connection_.guarded([&] { return cursor_->next(); });
        rowsRead_ += more ? 1 : 0;
        return more;
    } catch (const DatabaseError &e) {
        // A kept statement whose first row no longer fits what it was
        // prepared for (a column widened under it): prepared and opened
        // again, once.
        if (rowsRead_ > 0 || !keptWhenOpened_ || e.connectionLost() || !describedAnew())
            throw;
        // No row has been handed out yet, so starting over repeats none.
        open();
        return next();
    }
}

// The name is looked up in the statement, not in the rows: an unknown column raises even when
// nothing is open, while a known one then gives an invalid QVariant.
QVariant Query::field(const QString &column) const
{
    const qsizetype index = statement_ ? indexOfColumn(statement_->columns(), column) : -1;
    if (index < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(column));
    return field(static_cast<int>(index));
}

QVariant Query::field(int index) const
{
    if (!isOpen())
        return QVariant();
    return connection_.guarded([&] { return cursor_->value(index); });
}

EngineValue Query::fieldValue(int index) const
{
    if (!isOpen())
        return EngineValue();
    return connection_.guarded([&] { return cursor_->engineValue(index); });
}

// After close() the row still has its columns, each with an invalid value; before the first
// preparation it is empty.
Row Query::row() const
{
    QList<QVariant> values;
    if (!statement_)
        return Row();
    const qsizetype count = statement_->columns().size();
    values.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        values.append(field(static_cast<int>(i)));
    return Row(statement_->columns(), values);
}

void Query::close()
{
    cursor_.reset();
}

// Open rows belong to the former transaction, so they end first. An empty pointer returns the
// query to the connection's own transactions.
void Query::runIn(std::shared_ptr<Transaction> transaction)
{
    close();
    held_ = std::move(transaction);
}

int Query::execute()
{
    return execute(nullptr);
}

int Query::execute(const std::function<void(int affected)> &check)
{
    close();
    return attempt([&](Statement &s) {
        if (s.returnsRows()) {
            // A row-returning statement run for its effect: read to its end.
            std::unique_ptr<ResultCursor> rows = s.open(connection_.attachment(), held_ ? *held_ : connection_.readTransaction());
            // The result here is the number of rows read, and `check` is not called.
            int count = 0;
            while (rows->next())
                ++count;
            return count;
        }
        const std::shared_ptr<Transaction> transaction = held_ ? held_ : connection_.beginWrite();
        const auto affected = static_cast<int>(s.execute(connection_.attachment(), *transaction));
        // An exception from `check` skips the commit below. It leaves attempt() too, unless it is
        // a DatabaseError that one of the remedies there accepts.
        if (check)
            check(affected);
        if (!held_)
            transaction->commit();
        return affected;
    });
}

} // namespace comanda::data
