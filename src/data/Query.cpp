#include "Query.h"

#include "data/DatabaseConnection.h"
#include "common/Error.h"

#include <QSqlError>
#include <QSqlField>

namespace comanda::data {

Query::Query(DatabaseConnection &connection, const QString &sql, QList<ParamSpec> params)
    : connection_(connection), text_(sql), params_(std::move(params))
{
}

Query::~Query()
{
    close();
}

const ParamSpec *Query::findSpec(const QString &upperName) const
{
    for (const ParamSpec &spec : params_) {
        if (spec.name.toUpper() == upperName)
            return &spec;
    }
    return nullptr;
}

void Query::setParam(const QString &name, const QVariant &value)
{
    const QString upper = name.toUpper();
    if (const ParamSpec *spec = findSpec(upper)) {
        values_.insert(upper, convertParameter(*spec, value));
        return;
    }
    if (!text_.markers().contains(upper))
        throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
    values_.insert(upper, convertParameter(ParamSpec::untyped(name), value));
}

void Query::clearParams()
{
    values_.clear();
}

void Query::bindAndRun()
{
    QSqlDatabase db = connection_.database();
    // A statement that returned rows keeps the snapshot it read until it is
    // prepared again; preparing it anew ends that snapshot (committing it),
    // so every opening sees what is committed at that moment.
    if (!prepared_ || readRows_ || query_.driver() != db.driver()) {
        query_ = QSqlQuery(db);
        query_.setForwardOnly(true);
        if (!query_.prepare(text_.positional()))
            throw Error(databaseErrorText(query_.lastError()));
        prepared_ = true;
    }
    for (qsizetype i = 0; i < text_.markers().size(); ++i) {
        const QString &name = text_.markers().at(i);
        auto it = values_.constFind(name);
        QVariant value;
        if (it != values_.constEnd()) {
            value = *it;
        } else {
            const ParamSpec *spec = findSpec(name);
            value = convertParameter(spec ? *spec : ParamSpec::untyped(name), QVariant());
        }
        query_.bindValue(static_cast<int>(i), value);
    }
    if (!query_.exec())
        throw Error(databaseErrorText(query_.lastError()));
    readRows_ = query_.isSelect();
}

void Query::open()
{
    close();
    bindAndRun();
}

bool Query::next()
{
    return query_.isActive() && query_.next();
}

QSqlRecord Query::record() const
{
    return query_.record();
}

QVariant Query::field(const QString &column) const
{
    const QSqlRecord rec = query_.record();
    const int index = rec.indexOf(column);
    if (index < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(column));
    return query_.value(index);
}

QVariant Query::field(int index) const
{
    return query_.value(index);
}

void Query::close()
{
    if (query_.isActive())
        query_.finish();
}

bool Query::isOpen() const
{
    return query_.isActive();
}

int Query::execute()
{
    close();
    bindAndRun();
    const int affected = query_.numRowsAffected();
    query_.finish();
    return affected;
}

} // namespace comanda::data
