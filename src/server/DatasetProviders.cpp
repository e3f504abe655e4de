#include "server/DatasetProviders.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "server/DataPacket.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace comanda::server {

using data::ProviderEntry;
using data::ProviderKind;

struct DatasetProviders::Prepared {
    const ProviderEntry *entry = nullptr;
    std::unique_ptr<data::Query> query;
    QJsonArray columns;
    QJsonArray pendingRow;      // a row read ahead to learn whether more follow
    bool hasPending = false;
};

namespace {

const ProviderEntry &entryOf(const QString &provider)
{
    const ProviderEntry *entry = data::findProvider(provider);
    if (!entry)
        throw Error(QStringLiteral("Provider not exported: %1").arg(provider));
    return *entry;
}

QJsonArray currentRow(const data::Query &query, int columns)
{
    QJsonArray row;
    for (int i = 0; i < columns; ++i)
        row.append(packet::encodeValue(query.field(i)));
    return row;
}

// The table that a row-returning statement reads first: the one that
// sent-back changes are written to.
QString updateTableOf(const ProviderEntry &entry)
{
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Z_][A-Z0-9_$]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(entry.sql);
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace

DatasetProviders::DatasetProviders(data::DatabaseConnection &connection, AfterExecuteHandler afterExecute)
    : connection_(connection), afterExecute_(std::move(afterExecute))
{
}

DatasetProviders::~DatasetProviders() = default;

QJsonArray DatasetProviders::providerNames()
{
    return QJsonArray::fromStringList(data::providerNames());
}

QJsonArray DatasetProviders::params(const QString &provider)
{
    QJsonArray list;
    for (const data::ParamSpec &spec : entryOf(provider).params) {
        QJsonObject param{{QStringLiteral("name"), spec.name},
                          {QStringLiteral("type"), data::paramTypeName(spec.type)}};
        if (spec.type == data::ParamType::Text)
            param.insert(QStringLiteral("size"), spec.size);
        if (spec.type == data::ParamType::Decimal) {
            param.insert(QStringLiteral("precision"), spec.precision);
            param.insert(QStringLiteral("scale"), spec.scale);
        }
        list.append(param);
    }
    return list;
}

void DatasetProviders::refuseCommandText(const QString &commandText)
{
    if (!commandText.isEmpty())
        throw Error(QStringLiteral("CommandText changes are not allowed"));
}

DatasetProviders::Prepared &DatasetProviders::prepared(const QString &provider)
{
    const ProviderEntry &entry = entryOf(provider);
    std::shared_ptr<Prepared> &slot = prepared_[&entry];
    if (!slot) {
        slot = std::make_shared<Prepared>();
        slot->entry = &entry;
        slot->query = std::make_unique<data::Query>(connection_, entry.sql, entry.params);
    }
    return *slot;
}

void DatasetProviders::assignParams(Prepared &p, const QJsonValue &params)
{
    data::Query &query = *p.query;
    query.clearParams();
    if (params.isUndefined() || params.isNull())
        return;
    if (params.isObject()) {
        const QJsonObject given = params.toObject();
        for (auto it = given.begin(); it != given.end(); ++it)
            query.setParam(it.key(), it.value().toVariant());
        return;
    }
    if (params.isArray()) {
        const QJsonArray given = params.toArray();
        const auto &declared = p.entry->params;
        if (given.size() > declared.size())
            throw Error(QStringLiteral("Provider %1 takes %2 parameter(s), %3 given")
                            .arg(p.entry->provider).arg(declared.size()).arg(given.size()));
        for (qsizetype i = 0; i < given.size(); ++i)
            query.setParam(declared.at(i).name, given.at(i).toVariant());
        return;
    }
    throw Error(QStringLiteral("Params must be an object of parameter names or an array in declared order"));
}

QJsonObject DatasetProviders::fetch(Prepared &p, int count)
{
    data::Query &query = *p.query;
    const int columnCount = static_cast<int>(p.columns.size());
    QJsonArray rows;
    bool eof = !query.isOpen() && !p.hasPending;
    while (!eof && (count < 0 || rows.size() < count)) {
        if (p.hasPending) {
            rows.append(p.pendingRow);
            p.hasPending = false;
            p.pendingRow = QJsonArray();
        } else if (query.next()) {
            rows.append(currentRow(query, columnCount));
        } else {
            eof = true;
        }
    }
    if (!eof && !p.hasPending) {
        // Read one row ahead so the tablet learns now whether more follow.
        if (query.next()) {
            p.pendingRow = currentRow(query, columnCount);
            p.hasPending = true;
        } else {
            eof = true;
        }
    }
    if (eof)
        query.close();
    return QJsonObject{{QStringLiteral("provider"), p.entry->provider},
                       {QStringLiteral("columns"), p.columns},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("eof"), eof}};
}

QJsonObject DatasetProviders::getRecords(const QString &provider, int count, const QJsonValue &params)
{
    Prepared &p = prepared(provider);
    p.query->close();
    p.hasPending = false;
    p.pendingRow = QJsonArray();
    assignParams(p, params);
    p.query->open();
    p.columns = packet::describeColumns(p.query->record());
    if (count == 0)
        p.query->close();
    return fetch(p, count);
}

QJsonObject DatasetProviders::dataRequest(const QString &provider, int count)
{
    Prepared &p = prepared(provider);
    if (!p.query->isOpen() && !p.hasPending)
        throw Error(QStringLiteral("Provider %1 has no open rows; open it first").arg(p.entry->provider));
    return fetch(p, count);
}

QJsonObject DatasetProviders::rowRequest(const QString &provider, const QJsonValue &params)
{
    QJsonObject packet = getRecords(provider, 1, params);
    Prepared &p = prepared(provider);
    p.query->close();
    p.hasPending = false;
    p.pendingRow = QJsonArray();
    packet.insert(QStringLiteral("eof"), true);
    return packet;
}

QJsonObject DatasetProviders::execute(const QString &provider, const QJsonValue &params)
{
    Prepared &p = prepared(provider);
    p.hasPending = false;
    p.pendingRow = QJsonArray();
    assignParams(p, params);
    const int affected = p.query->execute();
    if (p.entry->afterExecute != data::AfterExecute::None && afterExecute_)
        afterExecute_(p.entry->afterExecute, p.query->paramValues());
    return QJsonObject{{QStringLiteral("rowsAffected"), affected}};
}

QJsonObject DatasetProviders::applyUpdates(const QString &provider, const QJsonArray &delta, int maxErrors)
{
    const ProviderEntry &entry = entryOf(provider);
    if (entry.kind != ProviderKind::Rows)
        throw Error(QStringLiteral("Provider %1 returns no rows; there are no rows to update").arg(entry.provider));
    // The columns the statement returns: known from this session's last
    // opening, or learnt by running it without parameter values.
    Prepared &p = prepared(provider);
    if (p.columns.isEmpty()) {
        p.query->clearParams();
        p.query->open();
        p.columns = packet::describeColumns(p.query->record());
        p.query->close();
    }
    // Only columns that the statement returns and that belong to its table
    // may be written; their names come from the database, never from the
    // request. Learnt once for all the changes.
    QString table = updateTableOf(entry);
    const QSqlRecord tableColumns = connection_.database().record(table);
    if (tableColumns.isEmpty())
        table.clear();
    QSqlRecord writable;
    for (const QJsonValue &column : p.columns) {
        const int index = tableColumns.indexOf(column.toObject().value(QLatin1String("name")).toString().toUpper());
        if (index >= 0)
            writable.append(tableColumns.field(index));
    }

    QJsonArray errors;
    int applied = 0;
    for (qsizetype i = 0; i < delta.size(); ++i) {
        if (maxErrors >= 0 && errors.size() > maxErrors)
            break;
        try {
            if (!delta.at(i).isObject())
                throw Error(QStringLiteral("A change must be an object"));
            applyOne(entry, table, writable, delta.at(i).toObject());
            ++applied;
        } catch (const Error &e) {
            errors.append(QJsonObject{{QStringLiteral("index"), static_cast<int>(i)},
                                      {QStringLiteral("message"), e.message()}});
        }
    }
    return QJsonObject{{QStringLiteral("applied"), applied},
                       {QStringLiteral("errorCount"), static_cast<int>(errors.size())},
                       {QStringLiteral("errors"), errors}};
}

void DatasetProviders::applyOne(const ProviderEntry &entry, const QString &table, const QSqlRecord &writable,
                                const QJsonObject &change)
{
    if (table.isEmpty())
        throw Error(QStringLiteral("Provider %1 has no table to write to").arg(entry.provider));
    QSqlDatabase db = connection_.database();

    auto fieldOf = [&](const QString &name) {
        const int index = writable.indexOf(name.toUpper());
        if (index < 0)
            throw Error(QStringLiteral("Field '%1' not found in %2").arg(name, entry.provider));
        return writable.field(index);
    };

    const QString action = change.value(QLatin1String("action")).toString();
    const QJsonObject oldValues = change.value(QLatin1String("old")).toObject();
    const QJsonObject newValues = change.value(QLatin1String("new")).toObject();

    QString sql;
    QVariantList binds;
    auto whereClause = [&]() {
        QStringList conditions;
        for (auto it = oldValues.begin(); it != oldValues.end(); ++it) {
            const QSqlField field = fieldOf(it.key());
            if (packet::columnType(field) == QLatin1String("blob"))
                continue;   // binary values are not compared
            if (it.value().isNull()) {
                conditions.append(quoted(field.name()) + QStringLiteral(" IS NULL"));
            } else {
                conditions.append(quoted(field.name()) + QStringLiteral(" = ?"));
                binds.append(packet::decodeValue(field, it.value()));
            }
        }
        if (conditions.isEmpty())
            throw Error(QStringLiteral("A changed or deleted row needs its former values"));
        return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    };

    if (action == QLatin1String("insert")) {
        if (newValues.isEmpty())
            throw Error(QStringLiteral("An inserted row needs its values"));
        QStringList names, markers;
        for (auto it = newValues.begin(); it != newValues.end(); ++it) {
            const QSqlField field = fieldOf(it.key());
            names.append(quoted(field.name()));
            markers.append(QStringLiteral("?"));
            binds.append(packet::decodeValue(field, it.value()));
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(table), names.join(QLatin1Char(',')), markers.join(QLatin1Char(',')));
    } else if (action == QLatin1String("update")) {
        if (newValues.isEmpty())
            throw Error(QStringLiteral("A changed row needs its new values"));
        QStringList sets;
        for (auto it = newValues.begin(); it != newValues.end(); ++it) {
            const QSqlField field = fieldOf(it.key());
            sets.append(quoted(field.name()) + QStringLiteral(" = ?"));
            binds.append(packet::decodeValue(field, it.value()));
        }
        sql = QStringLiteral("UPDATE %1 SET %2").arg(quoted(table), sets.join(QLatin1Char(','))) + whereClause();
    } else if (action == QLatin1String("delete")) {
        sql = QStringLiteral("DELETE FROM %1").arg(quoted(table)) + whereClause();
    } else {
        throw Error(QStringLiteral("Unknown change action '%1': insert, update or delete expected").arg(action));
    }

    // One change is one transaction, so a change that would touch more than
    // the one row it names is undone instead of committed.
    if (!db.transaction())
        throw Error(data::databaseErrorText(db.lastError()));
    QString failure;
    {
        QSqlQuery query(db);
        if (!query.prepare(sql)) {
            failure = data::databaseErrorText(query.lastError());
        } else {
            for (int i = 0; i < binds.size(); ++i)
                query.bindValue(i, binds.at(i));
            if (!query.exec())
                failure = data::databaseErrorText(query.lastError());
            else if (action != QLatin1String("insert") && query.numRowsAffected() != 1)
                failure = query.numRowsAffected() == 0
                              ? QStringLiteral("Record not found or changed by another user")
                              : QStringLiteral("More than one record matches the former values; nothing was changed");
        }
    }
    if (!failure.isEmpty()) {
        db.rollback();
        throw Error(failure);
    }
    if (!db.commit())
        throw Error(data::databaseErrorText(db.lastError()));
}

} // namespace comanda::server
