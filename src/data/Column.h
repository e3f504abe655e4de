#pragma once

#include <QList>
#include <QString>

namespace Firebird {
class IMessageMetadata;
}

namespace comanda::data {

// The type of a column or parameter as the engine describes it.
enum class ColumnType { Text, Integer, Decimal, Float, Date, Time, Timestamp, Boolean, Blob, TextBlob, Null };

// One column of a statement's result, or one of its parameters, exactly as
// the engine describes it: its name (the alias the statement gives it), its
// origin (the table and field it comes from; both empty for a computed
// value) and its type in the engine's terms.
struct Column {
    QString name;
    QString relation;
    QString field;
    unsigned sqlType = 0; // SQL_VARYING, SQL_LONG, ... (without the null flag)
    int subType = 0;
    int scale = 0; // 0 or negative: the decimals of a scaled integer
    unsigned length = 0; // in bytes
    unsigned charSet = 0;
    bool nullable = true;

    bool operator==(const Column &) const = default;

    ColumnType type() const;
    // The size of a text column in characters; 0 for other types.
    int size() const;
    // The engine's name of the type: "INTEGER", "BIGINT with 3 decimals"
    // (a NUMERIC(18,3)), "VARCHAR(60)", ...
    QString typeName() const;
    // A plain column of `table`: it comes unchanged from one of its fields.
    bool isFieldOf(const QString &table) const { return !field.isEmpty() && relation == table; }
};

// The columns a message metadata describes, in order.
QList<Column> describeColumns(Firebird::IMessageMetadata *metadata);

// The position of a column by name (without regard to case), or -1.
qsizetype indexOfColumn(const QList<Column> &columns, const QString &name);

} // namespace comanda::data
