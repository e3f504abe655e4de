#include "server/DatasetProviders.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/DatabaseError.h"
#include "server/DataPacket.h"

#include <QRegularExpression>

namespace comanda::server {

using data::ProviderEntry;
using data::ProviderKind;

struct DatasetProviders::Prepared {
    const ProviderEntry *entry = nullptr;
    std::unique_ptr<data::Query> query;
    QJsonArray columns;
    QList<data::Column> describedFrom; // the statement's columns `columns` describes
    QJsonArray pendingRow; // a row read ahead to learn whether more follow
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

QJsonArray currentRow(data::Query &query)
{
    QJsonArray row;
    const auto columns = static_cast<int>(query.columns().size());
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

// Runs a provider's statement; a conflict over rows another terminal holds
// is told naming the provider.
template <typename Work>
auto asProvider(const ProviderEntry &entry, Work &&work)
{
    try {
        return work();
    } catch (const data::DatabaseError &e) {
        throw e.metBy(entry.provider);
    }
}

void refuseExecuted(const ProviderEntry &entry)
{
    if (entry.kind == ProviderKind::Execute)
        throw Error(QStringLiteral("Provider %1 changes data and returns no rows; run it with AS_Execute").arg(entry.provider));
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
        QJsonObject param{{QStringLiteral("name"), spec.name}, {QStringLiteral("type"), data::paramTypeName(spec.type)}};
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
    return prepared(entryOf(provider));
}

DatasetProviders::Prepared &DatasetProviders::prepared(const ProviderEntry &entry)
{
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
                            .arg(p.entry->provider)
                            .arg(declared.size())
                            .arg(given.size()));
        for (qsizetype i = 0; i < given.size(); ++i)
            query.setParam(declared.at(i).name, given.at(i).toVariant());
        return;
    }
    throw Error(QStringLiteral("Params must be an object of parameter names or an array in declared order"));
}

QJsonObject DatasetProviders::fetch(Prepared &p, int count)
{
    data::Query &query = *p.query;
    QJsonArray rows;
    bool eof = !query.isOpen() && !p.hasPending;
    while (!eof && (count < 0 || rows.size() < count)) {
        if (p.hasPending) {
            rows.append(p.pendingRow);
            p.hasPending = false;
            p.pendingRow = QJsonArray();
        } else if (query.next()) {
            rows.append(currentRow(query));
        } else {
            eof = true;
        }
    }
    if (!eof && !p.hasPending) {
        // Read one row ahead so the tablet learns now whether more follow.
        if (query.next()) {
            p.pendingRow = currentRow(query);
            p.hasPending = true;
        } else {
            eof = true;
        }
    }
    // Described again only when the statement's columns changed (prepared
    // anew, also while its first row was read): describing them costs more
    // than a short opening's rows.
    if (const QList<data::Column> &now = query.columns(); now != p.describedFrom) {
        p.columns = packet::describeColumns(now);
        p.describedFrom = now;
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
    const ProviderEntry &entry = entryOf(provider);
    refuseExecuted(entry);
    Prepared &p = prepared(entry);
    p.query->close();
    p.hasPending = false;
    p.pendingRow = QJsonArray();
    assignParams(p, params);
    asProvider(entry, [&] { p.query->open(); });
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
    const int affected = asProvider(*p.entry, [&] { return p.query->execute(); });
    if (p.entry->afterExecute != data::AfterExecute::None && afterExecute_)
        afterExecute_(p.entry->afterExecute, p.query->paramValues());
    return QJsonObject{{QStringLiteral("rowsAffected"), affected}};
}

QJsonObject DatasetProviders::applyUpdates(const QString &provider, const QJsonArray &delta, int maxErrors)
{
    const ProviderEntry &entry = entryOf(provider);
    if (entry.kind != ProviderKind::Rows)
        throw Error(QStringLiteral("Provider %1 returns no rows; there are no rows to update").arg(entry.provider));
    // The columns that may be written: those the statement returns
    // unchanged from a field of its table, by the name it gives them; the
    // engine describes their origin. Learnt once for all the changes.
    Prepared &p = prepared(entry);
    Writable writable;
    writable.table = updateTableOf(entry);
    writable.columns = p.query->columns();
    QJsonArray errors;
    int applied = 0;
    for (qsizetype i = 0; i < delta.size(); ++i) {
        if (maxErrors >= 0 && errors.size() > maxErrors)
            break;
        try {
            if (!delta.at(i).isObject())
                throw Error(QStringLiteral("A change must be an object"));
            asProvider(entry, [&] { applyOne(entry, writable, delta.at(i).toObject()); });
            ++applied;
        } catch (const Error &e) {
            errors.append(QJsonObject{{QStringLiteral("index"), static_cast<int>(i)}, {QStringLiteral("message"), e.message()}});
        }
    }
    return QJsonObject{{QStringLiteral("applied"), applied},
                       {QStringLiteral("errorCount"), static_cast<int>(errors.size())},
                       {QStringLiteral("errors"), errors}};
}

namespace {

// One change as a statement: its text, its values and what names them.
struct ChangeStatement {
    QString sql;
    QVariantList values;
    QStringList labels;

    void bind(const data::Column &column, const QJsonValue &value)
    {
        values.append(packet::decodeValue(column, value));
        labels.append(QStringLiteral("Field '%1'").arg(column.name));
    }
};

} // namespace

const data::Column *DatasetProviders::Writable::find(const ProviderEntry &entry, const QString &name) const
{
    const qsizetype index = data::indexOfColumn(columns, name);
    if (index < 0)
        throw Error(QStringLiteral("Field '%1' not found in %2").arg(name, entry.provider));
    const data::Column &column = columns.at(index);
    return column.isFieldOf(table) ? &column : nullptr;
}

const data::Column &DatasetProviders::Writable::field(const ProviderEntry &entry, const QString &name) const
{
    const data::Column *column = find(entry, name);
    if (!column)
        throw Error(QStringLiteral("Field '%1' of %2 is computed or read from another table; it cannot be written")
                        .arg(columns.at(data::indexOfColumn(columns, name)).name, entry.provider));
    return *column;
}

void DatasetProviders::applyOne(const ProviderEntry &entry, const Writable &writable, const QJsonObject &change)
{
    if (writable.table.isEmpty())
        throw Error(QStringLiteral("Provider %1 has no table to write to").arg(entry.provider));

    const QString action = change.value(QLatin1String("action")).toString();
    const QJsonObject oldValues = change.value(QLatin1String("old")).toObject();
    const QJsonObject newValues = change.value(QLatin1String("new")).toObject();

    ChangeStatement statement;
    auto whereClause = [&]() {
        // Former values are compared on the table's own columns only.
        QStringList conditions;
        for (auto it = oldValues.begin(); it != oldValues.end(); ++it) {
            const data::Column *column = writable.find(entry, it.key());
            if (!column || column->type() == data::ColumnType::Blob || column->type() == data::ColumnType::TextBlob)
                continue; // computed, another table's, or binary: not compared
            if (it.value().isNull()) {
                conditions.append(quoted(column->field) + QStringLiteral(" IS NULL"));
            } else {
                conditions.append(quoted(column->field) + QStringLiteral(" = ?"));
                statement.bind(*column, it.value());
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
            const data::Column &column = writable.field(entry, it.key());
            names.append(quoted(column.field));
            markers.append(QStringLiteral("?"));
            statement.bind(column, it.value());
        }
        statement.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(writable.table), names.join(QLatin1Char(',')), markers.join(QLatin1Char(',')));
    } else if (action == QLatin1String("update")) {
        if (newValues.isEmpty())
            throw Error(QStringLiteral("A changed row needs its new values"));
        QStringList sets;
        for (auto it = newValues.begin(); it != newValues.end(); ++it) {
            const data::Column &column = writable.field(entry, it.key());
            sets.append(quoted(column.field) + QStringLiteral(" = ?"));
            statement.bind(column, it.value());
        }
        statement.sql =
            QStringLiteral("UPDATE %1 SET %2").arg(quoted(writable.table), sets.join(QLatin1Char(','))) + whereClause();
    } else if (action == QLatin1String("delete")) {
        statement.sql = QStringLiteral("DELETE FROM %1").arg(quoted(writable.table)) + whereClause();
    } else {
        throw Error(QStringLiteral("Unknown change action '%1': insert, update or delete expected").arg(action));
    }
    runChange(statement.sql, statement.values, statement.labels, action != QLatin1String("insert"));
}

void DatasetProviders::runChange(const QString &sql, const QVariantList &values, const QStringList &labels, bool oneRow)
{
    // One change is one transaction, so a change that would touch more than
    // the one row it names is undone instead of committed.
    data::Query change(connection_, sql);
    change.setPositional(values, labels);
    change.execute([&](int affected) {
        if (oneRow && affected != 1)
            throw Error(affected == 0 ? QStringLiteral("Record not found or changed by another user")
                                      : QStringLiteral("More than one record matches the former values; nothing was changed"));
    });
}

} // namespace comanda::server
