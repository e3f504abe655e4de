/*
 * Runs the catalogue's named statements on one database connection, hands their rows out in
 * packets and writes changed rows back. A statement is prepared at its first use and kept with its
 * query, its column description and a row read ahead; this state links one call to the next. Rows
 * are opened first, then asked for packet by packet until one says "eof". Packets come as a JSON
 * object from fetch() or as text from writeFetch(), and the two can be mixed on the same open
 * rows. Changes go another way: applyUpdates() makes a separate statement of each one.
 */
#include "server/DatasetProviders.h"

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/DatabaseError.h"
#include "server/DataPacket.h"
#include "server/JsonWriter.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace comanda::server {

using data::ProviderEntry;
using data::ProviderKind;

// What is kept for one provider between calls. The pending row counts only while `hasPending` is
// set, and `pendingAsText` then tells which of the two members holds it.
struct DatasetProviders::Prepared {
    const ProviderEntry *entry = nullptr;
    std::unique_ptr<data::Query> query;
    QJsonArray columns;
    QByteArray columnsText; // `columns` as JSON text
    QList<data::Column> describedFrom; // the statement's columns `columns` describes
    // A row read ahead to learn whether more follow, kept in the form of
    // the packet that read it: a JSON array, or its text.
    QJsonArray pendingRow;
    QByteArray pendingText;
    bool hasPending = false;
    bool pendingAsText = false;
    QByteArray rowsText; // the rows of the packet being written; its capacity is kept

    // Emptying the text with resize(0) keeps its memory for the next row. `pendingAsText` may stay
    // as it is, since it means nothing without a pending row.
    void dropPending()
    {
        hasPending = false;
        pendingRow = QJsonArray();
        pendingText.resize(0);
    }
    // The row may have been read ahead by a packet of the other form, so it is converted here, as
    // in appendPending().
    QJsonArray pendingAsArray() const { return pendingAsText ? QJsonDocument::fromJson(pendingText).array() : pendingRow; }
    void appendPending(QByteArray &out) const
    {
        if (pendingAsText)
            out += pendingText;
        else
            rpc::appendJson(out, pendingRow);
    }
};

namespace {

// Gives a reference to the catalogue's own entry, whose address prepared() uses as its key.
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

// The same row written as JSON text, its values straight from the engine's.
void appendCurrentRow(QByteArray &out, data::Query &query)
{
    out += '[';
    const auto columns = static_cast<int>(query.columns().size());
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out += ',';
        packet::appendValue(out, query.fieldValue(i));
    }
    out += ']';
}

// Reads up to `count` rows (all when count < 0) into `take`, the row read
// ahead first: take(true) for that one, take(false) for the query's
// current row. True when the rows came to their end.
template <typename Prepared, typename Take>
bool gatherRows(Prepared &p, int count, Take &&take)
{
    data::Query &query = *p.query;
    // Rows that were never opened, or were closed again, are at their end at once and give an
    // empty packet.
    bool eof = !query.isOpen() && !p.hasPending;
    // Reaching `count` says nothing about the end: with two rows left and a count of 2 the result
    // is false, and the caller has to read ahead to find out.
    for (int n = 0; !eof && (count < 0 || n < count); ++n) {
        if (p.hasPending) {
            // The row must be taken before it is dropped; the other way round it would be lost.
            take(true);
            p.dropPending();
        } else if (query.next()) {
            take(false);
        } else {
            eof = true;
        }
    }
    return eof;
}

// The table that a row-returning statement reads first: the one that
// sent-back changes are written to.
QString updateTableOf(const ProviderEntry &entry)
{
    // Finds the first FROM in the statement: "select ID from orders o" gives ORDERS. The name is
    // put in capitals because it is quoted later, and a quoted name is compared exactly. Without a
    // match the result is empty, and applyOne() refuses the change.
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Z_][A-Z0-9_$]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(entry.sql);
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

// Quotation marks inside the name are not doubled. The names passed here come from the pattern
// above and from the engine's column description, not from the tablet's text.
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
        // Other exceptions pass through unchanged.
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
        // Only text has a size, and only decimals have a precision and a scale; other types are
        // described by name and type alone.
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

// Later calls get the same object back, so open rows and a row read ahead carry over from one
// request to the next. Since the entry's address is the key, entries must stay where they are as
// long as this object lives.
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
    // A parameter the tablet leaves out must not keep its value from the call before.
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
        // Fewer values than declared are accepted: with three parameters and two values the third
        // stays cleared. More are refused before any is set, as there is no name to give them.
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

// Call it only when no row is pending, because it overwrites the one that is held. False means
// that the rows have ended, and then nothing is held.
bool DatasetProviders::readAhead(Prepared &p, bool asText)
{
    if (!p.query->next())
        return false;
    p.hasPending = true;
    p.pendingAsText = asText;
    if (asText) {
        p.pendingText.resize(0);
        appendCurrentRow(p.pendingText, *p.query);
    } else {
        p.pendingRow = currentRow(*p.query);
    }
    return true;
}

void DatasetProviders::describe(Prepared &p)
{
    // Described again only when the statement's columns changed (prepared
    // anew, also while its first row was read): describing them costs more
    // than a short opening's rows.
    if (const QList<data::Column> &now = p.query->columns(); now != p.describedFrom) {
        p.columns = packet::describeColumns(now);
        p.columnsText.resize(0);
        rpc::appendJson(p.columnsText, p.columns);
        // Set last, so that a failure above leaves the old list in place and the next packet
        // describes the columns again.
        p.describedFrom = now;
    }
}

// With five rows and a count of 2, the first packet holds rows 1 and 2 while row 3 is read ahead;
// the second holds 3 and 4 while 5 is read ahead; the third takes 5, finds no more and says eof.
// With exactly two rows the first packet already says eof, so the tablet is spared an empty one.
QJsonObject DatasetProviders::fetch(Prepared &p, int count)
{
    QJsonArray rows;
    bool eof = gatherRows(p, count, [&](bool pending) { rows.append(pending ? p.pendingAsArray() : currentRow(*p.query)); });
    // Read one row ahead so the tablet learns now whether more follow.
    if (!eof && !p.hasPending)
        eof = !readAhead(p, false);
    describe(p);
    // After this opened() refuses further requests until the provider is opened again.
    if (eof)
        p.query->close();
    return QJsonObject{{QStringLiteral("provider"), p.entry->provider},
                       {QStringLiteral("columns"), p.columns},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("eof"), eof}};
}

// Does the work of fetch() as text. The rows are gathered aside because "columns" and "eof" stand
// before them in the packet but are known only once they have been read. It also means that a
// database error while reading leaves `out` as it was.
void DatasetProviders::writeFetch(QByteArray &out, Prepared &p, int count, bool oneRow)
{
    QByteArray &rows = p.rowsText;
    rows.resize(0);
    bool eof = gatherRows(p, count, [&](bool pending) {
        // Works as the test for the first row because even a row without columns is written as
        // "[]".
        if (!rows.isEmpty())
            rows += ',';
        if (pending)
            p.appendPending(rows);
        else
            appendCurrentRow(rows, *p.query);
    });
    if (!eof && !p.hasPending)
        eof = !readAhead(p, true);
    describe(p);
    if (eof)
        p.query->close();
    // The row in `rows` stays; what goes is the open query and a second row that was read ahead.
    if (oneRow) {
        closeAfterOneRow(p);
        eof = true;
    }
    // The members in the order a JSON object keeps them (by name).
    constexpr qsizetype MembersText = 64;
    // The fixed text and the provider's quotation marks take 48 bytes at most, so 64 covers them
    // and `out` need not grow while the parts are added.
    out.reserve(out.size() + p.columnsText.size() + rows.size() + p.entry->provider.size() + MembersText);
    out += "{\"columns\":";
    out += p.columnsText;
    out += eof ? ",\"eof\":true,\"provider\":" : ",\"eof\":false,\"provider\":";
    rpc::appendString(out, p.entry->provider);
    out += ",\"rows\":[";
    out += rows;
    out += "]}";
}

// The refusal comes first, so a wrong call leaves rows that are already open untouched. Then the
// former rows and the row read ahead go, before new parameters are set; a pending row left behind
// would appear as the first row of the new result.
DatasetProviders::Prepared &DatasetProviders::open(const QString &provider, int count, const QJsonValue &params)
{
    const ProviderEntry &entry = entryOf(provider);
    refuseExecuted(entry);
    Prepared &p = prepared(entry);
    p.query->close();
    p.dropPending();
    assignParams(p, params);
    asProvider(entry, [&] { p.query->open(); });
    // A count of 0 asks for the columns alone. The packet made next finds neither an open query
    // nor a pending row, so it has no rows and says eof.
    if (count == 0)
        p.query->close();
    return p;
}

DatasetProviders::Prepared &DatasetProviders::opened(const QString &provider)
{
    Prepared &p = prepared(provider);
    // A row read ahead is enough: it still has to be delivered even if the query itself is no
    // longer open.
    if (!p.query->isOpen() && !p.hasPending)
        throw Error(QStringLiteral("Provider %1 has no open rows; open it first").arg(p.entry->provider));
    return p;
}

void DatasetProviders::closeAfterOneRow(Prepared &p)
{
    p.query->close();
    p.dropPending();
}

QJsonObject DatasetProviders::getRecords(const QString &provider, int count, const QJsonValue &params)
{
    return fetch(open(provider, count, params), count);
}

void DatasetProviders::writeRecords(QByteArray &out, const QString &provider, int count, const QJsonValue &params)
{
    writeFetch(out, open(provider, count, params), count, false);
}

QJsonObject DatasetProviders::dataRequest(const QString &provider, int count)
{
    return fetch(opened(provider), count);
}

void DatasetProviders::writeDataRequest(QByteArray &out, const QString &provider, int count)
{
    writeFetch(out, opened(provider), count, false);
}

QJsonObject DatasetProviders::rowRequest(const QString &provider, const QJsonValue &params)
{
    Prepared &p = open(provider, 1, params);
    QJsonObject packet = fetch(p, 1);
    closeAfterOneRow(p);
    // Replaces what fetch() found: with a second matching row it says false, but that row has just
    // been dropped and cannot be asked for.
    packet.insert(QStringLiteral("eof"), true);
    return packet;
}

void DatasetProviders::writeRowRequest(QByteArray &out, const QString &provider, const QJsonValue &params)
{
    writeFetch(out, open(provider, 1, params), 1, true);
}

QJsonObject DatasetProviders::execute(const QString &provider, const QJsonValue &params)
{
    Prepared &p = prepared(provider);
    // A row read ahead belongs to an earlier opening and must not be delivered after this run.
    p.dropPending();
    assignParams(p, params);
    const int affected = asProvider(*p.entry, [&] { return p.query->execute(); });
    // Reached only when the statement succeeded, as a failure has thrown by now. The handler gets
    // the values the statement ran with.
    if (p.entry->afterExecute != data::AfterExecute::None && afterExecute_)
        afterExecute_(p.entry->afterExecute, p.query->paramValues());
    return QJsonObject{{QStringLiteral("rowsAffected"), affected}};
}

// Changes are tried in the order given, and one that fails does not undo those before it. Each
// error carries the change's position in `delta`, so the tablet can tell which rows to keep.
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
        // A negative limit means no limit. With 0 the first error stops the run, with 2 the third.
        // The changes after that are not tried and are counted neither as applied nor as errors.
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

    // Both lists grow together, so the label at a position names the value at that position.
    // Decoding comes first: when it throws, neither list has grown.
    void bind(const data::Column &column, const QJsonValue &value)
    {
        values.append(packet::decodeValue(column, value));
        labels.append(QStringLiteral("Field '%1'").arg(column.name));
    }
};

} // namespace

// A name the statement does not return is an error. A null pointer means that the column exists
// but is not a field of the table to write to; whereClause() skips such a column, while field()
// refuses it.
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

// Values are bound in the order of their "?" markers. An update with new {"NAME": "B"} and old
// {"ID": 7, "NAME": "A"} becomes SET "NAME" = ? WHERE "ID" = ? AND "NAME" = ?, with the values B,
// 7, A.
void DatasetProviders::applyOne(const ProviderEntry &entry, const Writable &writable, const QJsonObject &change)
{
    if (writable.table.isEmpty())
        throw Error(QStringLiteral("Provider %1 has no table to write to").arg(entry.provider));

    // A member that is missing or of another type reads as empty here, and the checks further down
    // refuse it where it is needed.
    const QString action = change.value(QLatin1String("action")).toString();
    const QJsonObject oldValues = change.value(QLatin1String("old")).toObject();
    const QJsonObject newValues = change.value(QLatin1String("new")).toObject();

    ChangeStatement statement;
    // Besides returning text it binds values to `statement`, so it may run only once per change
    // and only after the SET values are bound.
    auto whereClause = [&]() {
        // Former values are compared on the table's own columns only.
        QStringList conditions;
        for (auto it = oldValues.begin(); it != oldValues.end(); ++it) {
            const data::Column *column = writable.find(entry, it.key());
            if (!column || column->type() == data::ColumnType::Blob || column->type() == data::ColumnType::TextBlob)
                continue; // computed, another table's, or binary: not compared
            // In SQL a comparison with NULL by "=" is never true, so the row would not be found.
            // IS NULL has no marker, and so nothing is bound.
            if (it.value().isNull()) {
                conditions.append(quoted(column->field) + QStringLiteral(" IS NULL"));
            } else {
                conditions.append(quoted(column->field) + QStringLiteral(" = ?"));
                statement.bind(*column, it.value());
            }
        }
        // Also reached when every former value given was skipped above. Without a condition the
        // statement would apply to the whole table.
        if (conditions.isEmpty())
            throw Error(QStringLiteral("A changed or deleted row needs its former values"));
        return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    };

    if (action == QLatin1String("insert")) {
        if (newValues.isEmpty())
            throw Error(QStringLiteral("An inserted row needs its values"));
        QStringList names, markers;
        for (auto it = newValues.begin(); it != newValues.end(); ++it) {
            // Unlike the former values, a new value for a computed or foreign column is refused
            // rather than left out, so the tablet learns that it would not be stored.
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
    // Updates and deletes must hit exactly one row; an insert is not held to that count.
    runChange(statement.sql, statement.values, statement.labels, action != QLatin1String("insert"));
}

void DatasetProviders::runChange(const QString &sql, const QVariantList &values, const QStringList &labels, bool oneRow)
{
    // One change is one transaction, so a change that would touch more than
    // the one row it names is undone instead of committed.
    data::Query change(connection_, sql);
    change.setPositional(values, labels);
    change.execute([&](int affected) {
        // No match means that the row is gone or that one of its compared values has changed since
        // the tablet read it. Two or more mean that the former values do not single out a row.
        // Throwing from this callback is what keeps the change from being committed.
        if (oneRow && affected != 1)
            throw Error(affected == 0 ? QStringLiteral("Record not found or changed by another user")
                                      : QStringLiteral("More than one record matches the former values; nothing was changed"));
    });
}

} // namespace comanda::server
