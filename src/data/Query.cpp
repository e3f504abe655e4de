#include "Query.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/Statement.h"
#include "data/Transaction.h"

namespace comanda::data {

Query::Query(DatabaseConnection &connection, const QString &sql, QList<ParamSpec> params)
    : connection_(connection), text_(sql), params_(std::move(params))
{
}

Query::~Query()
{
    release();
}

void Query::release()
{
    cursor_.reset();
    if (statement_)
        connection_.giveBack(std::move(statement_), generation_);
}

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

void Query::clearParams()
{
    values_.clear();
}

Statement &Query::statement()
{
    if (statement_ && generation_ != connection_.generation()) {
        // Prepared on an attachment that was lost since.
        cursor_.reset();
        statement_.reset();
    }
    if (!statement_) {
        statement_ = connection_.takeStatement(text_.positional());
        generation_ = connection_.generation();
    }
    return *statement_;
}

const QList<Column> &Query::columns()
{
    return statement().columns();
}

bool Query::returnsRows()
{
    return statement().returnsRows();
}

void Query::bind()
{
    QList<QVariant> values;
    QStringList labels;
    values.reserve(text_.markers().size());
    for (const QString &name : text_.markers()) {
        const auto given = values_.constFind(name);
        values.append(given != values_.constEnd() ? *given : QVariant());
        labels.append(QStringLiteral("Parameter ") + name);
    }
    statement().bind(values, labels);
}

void Query::open()
{
    close();
    connection_.guarded([&] {
        bind();
        Statement &s = statement();
        if (s.returnsRows()) {
            cursor_ = s.open(connection_.attachment(), connection_.readTransaction());
            return;
        }
        // A change, committed at once; one that returns a row keeps it.
        Transaction transaction(connection_.attachment(), Transaction::Kind::Write);
        if (s.columns().isEmpty())
            s.execute(connection_.attachment(), transaction);
        else
            cursor_ = s.open(connection_.attachment(), transaction);
        transaction.commit();
    });
}

bool Query::next()
{
    if (!cursor_)
        return false;
    return connection_.guarded([&] { return cursor_->next(); });
}

QVariant Query::field(const QString &column) const
{
    const qsizetype index = statement_ ? indexOfColumn(statement_->columns(), column) : -1;
    if (index < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(column));
    return field(static_cast<int>(index));
}

QVariant Query::field(int index) const
{
    if (!cursor_)
        return QVariant();
    return connection_.guarded([&] { return cursor_->value(index); });
}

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

int Query::execute()
{
    close();
    return connection_.guarded([&] {
        bind();
        Statement &s = statement();
        if (s.returnsRows()) {
            // A row-returning statement run for its effect: read to its end.
            std::unique_ptr<ResultCursor> rows = s.open(connection_.attachment(), connection_.readTransaction());
            int count = 0;
            while (rows->next())
                ++count;
            return count;
        }
        Transaction transaction(connection_.attachment(), Transaction::Kind::Write);
        const auto affected = static_cast<int>(s.execute(connection_.attachment(), transaction));
        transaction.commit();
        return affected;
    });
}

} // namespace comanda::data
