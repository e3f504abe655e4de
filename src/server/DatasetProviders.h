#pragma once

#include "data/DatasetCatalogue.h"
#include "data/Query.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>

namespace comanda::data {
class DatabaseConnection;
}

namespace comanda::server {

// The provider operations of one session's module over the dataset
// catalogue. Each provider's query is prepared at its first use and kept
// for the session; only the catalogue's statements ever run.
//
// Parameter values come as a JSON object of parameter names (any letter
// case) or as an array in the declared order; each is converted to its
// declared type. Rows go out as a data packet:
//
//   {"provider": "dsGrupos", "columns": [{"name": "CODIGO", "type": "integer"}, ...],
//    "rows": [[1, "Pizzas"], ...], "eof": true}
//
// (see server/DataPacket.h for the column types and value forms). A packet
// with "eof" false leaves the query open on the session until the tablet has
// fetched the rest with dataRequest() or opens the provider again.
//
// Failures raise comanda::Error with the text the tablet receives.
class DatasetProviders {
public:
    // Runs after a provider's statement was executed successfully, with the
    // parameter values it ran with (by upper-cased name). Its failure fails
    // the execute request; the statement's work stays committed.
    using AfterExecuteHandler = std::function<void(data::AfterExecute, const QHash<QString, QVariant> &params)>;

    DatasetProviders(data::DatabaseConnection &connection, AfterExecuteHandler afterExecute);
    ~DatasetProviders();

    DatasetProviders(const DatasetProviders &) = delete;
    DatasetProviders &operator=(const DatasetProviders &) = delete;

    // The provider names, sorted.
    static QJsonArray providerNames();
    // [{"name": "P1", "type": "integer"}, {"name": "P2", "type": "text", "size": 12}, ...]
    static QJsonArray params(const QString &provider);

    // Opens the provider with the given parameters and returns up to
    // `count` rows (all rows when count < 0; only the columns when 0).
    QJsonObject getRecords(const QString &provider, int count, const QJsonValue &params);
    // The next `count` rows (all that are left when count < 0) of a provider
    // opened with getRecords() whose packet had "eof" false.
    QJsonObject dataRequest(const QString &provider, int count);
    // Runs the provider with the given parameters and returns at most its
    // first row; the query is closed again at once.
    QJsonObject rowRequest(const QString &provider, const QJsonValue &params);
    // The same three, each packet written straight into `out` as JSON text
    // (as rpc::appendJson() writes the packet above), with no JSON values
    // made for the rows on the way.
    void writeRecords(QByteArray &out, const QString &provider, int count, const QJsonValue &params);
    void writeDataRequest(QByteArray &out, const QString &provider, int count);
    void writeRowRequest(QByteArray &out, const QString &provider, const QJsonValue &params);
    // Executes the provider's statement: {"rowsAffected": n}. The after-execute
    // handler runs before this returns.
    QJsonObject execute(const QString &provider, const QJsonValue &params);
    // Writes rows that a tablet changed back to the statement's table, one
    // statement per change, each committed on its own:
    //   delta: [{"action": "insert"|"update"|"delete", "old": {col: value}, "new": {col: value}}]
    // A changed or deleted row is found by all of its former values and must
    // match exactly one row. After more than maxErrors failures (none when
    // maxErrors is 0; unlimited when negative) the remaining changes are not
    // applied. Returns {"applied": n, "errorCount": n, "errors": [{"index": i, "message": text}]}.
    QJsonObject applyUpdates(const QString &provider, const QJsonArray &delta, int maxErrors);

    // Refuses a request that carries SQL text of its own.
    static void refuseCommandText(const QString &commandText);

private:
    struct Prepared;

    // The columns sent-back changes may name, and the table they belong to.
    struct Writable {
        QString table; // empty: the provider has none
        QList<data::Column> columns; // as the statement returns them
        // The column of that name (refused when the statement has none);
        // nullptr when it is computed or read from another table.
        const data::Column *find(const data::ProviderEntry &entry, const QString &name) const;
        // The same, refusing a column that is not the table's own.
        const data::Column &field(const data::ProviderEntry &entry, const QString &name) const;
    };

    Prepared &prepared(const QString &provider);
    Prepared &prepared(const data::ProviderEntry &entry);
    void assignParams(Prepared &p, const QJsonValue &params);
    // Opens the provider's query afresh with the given parameters.
    Prepared &open(const QString &provider, int count, const QJsonValue &params);
    Prepared &opened(const QString &provider);
    // The next `count` rows as a packet, and as its text.
    QJsonObject fetch(Prepared &p, int count);
    // With `oneRow`, the packet of a row request: the query closed after it
    // and "eof" true.
    void writeFetch(QByteArray &out, Prepared &p, int count, bool oneRow);
    // Whether more rows follow after those read: reads one row ahead.
    bool readAhead(Prepared &p, bool asText);
    // The statement's columns described, again only when they changed.
    void describe(Prepared &p);
    // Ends a row-request's packet: the query closed, nothing pending.
    static void closeAfterOneRow(Prepared &p);
    // Writes one change to the provider's table, naming only its own columns.
    void applyOne(const data::ProviderEntry &entry, const Writable &writable, const QJsonObject &change);
    // Runs one change's statement in a transaction of its own; with
    // `oneRow` it must change exactly one row or it is undone.
    void runChange(const QString &sql, const QVariantList &values, const QStringList &labels, bool oneRow);

    data::DatabaseConnection &connection_;
    AfterExecuteHandler afterExecute_;
    QHash<const data::ProviderEntry *, std::shared_ptr<Prepared>> prepared_;
};

} // namespace comanda::server
