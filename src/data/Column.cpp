/*
 * Turns the engine's message metadata into plain Column values and interprets them.
 * describeColumns() copies the raw codes for each index into one Column; type(), size() and
 * typeName() then work out their answers from those codes at each call. The switches on sqlType
 * match the engine's even type codes, so they rely on describeColumns() having cleared the lowest
 * bit.
 */
#include "data/Column.h"

#include "data/FirebirdApi.h"

#include <ibase.h>

namespace comanda::data {

namespace {

// Bytes per character of the engine's character sets that hold more than one.
unsigned bytesPerCharacter(unsigned charSet)
{
    switch (charSet) {
    case 3:
        return 3; // UNICODE_FSS
    case 4:
        return 4; // UTF8
    default:
        return 1;
    }
}

} // namespace

ColumnType Column::type() const
{
    switch (sqlType) {
    case SQL_TEXT:
    case SQL_VARYING:
        return ColumnType::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // The engine stores a NUMERIC or DECIMAL in an integer and puts the decimals in the scale:
        // 1234 with scale -2 means 12.34.
        return scale < 0 ? ColumnType::Decimal : ColumnType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return ColumnType::Float;
    case SQL_TYPE_DATE:
        return ColumnType::Date;
    case SQL_TYPE_TIME:
        return ColumnType::Time;
    case SQL_TIMESTAMP:
        return ColumnType::Timestamp;
    case SQL_BOOLEAN:
        return ColumnType::Boolean;
    case SQL_BLOB:
        // Sub type 1 is the engine's text blob.
        return subType == 1 ? ColumnType::TextBlob : ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

int Column::size() const
{
    // The engine counts bytes: 240 bytes in character set 4 are 60 characters, in a one-byte set
    // 240.
    return type() == ColumnType::Text ? static_cast<int>(length / bytesPerCharacter(charSet)) : 0;
}

QString Column::typeName() const
{
    QString storage;
    switch (sqlType) {
    case SQL_SHORT:
        storage = QStringLiteral("SMALLINT");
        break;
    case SQL_LONG:
        storage = QStringLiteral("INTEGER");
        break;
    case SQL_INT64:
        storage = QStringLiteral("BIGINT");
        break;
    case SQL_TEXT:
        return QStringLiteral("CHAR(%1)").arg(size());
    case SQL_VARYING:
        return QStringLiteral("VARCHAR(%1)").arg(size());
    case SQL_FLOAT:
        return QStringLiteral("FLOAT");
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QStringLiteral("DOUBLE PRECISION");
    case SQL_TYPE_DATE:
        return QStringLiteral("DATE");
    case SQL_TYPE_TIME:
        return QStringLiteral("TIME");
    case SQL_TIMESTAMP:
        return QStringLiteral("TIMESTAMP");
    case SQL_BOOLEAN:
        return QStringLiteral("BOOLEAN");
    case SQL_BLOB:
        return QStringLiteral("BLOB SUB_TYPE %1").arg(subType);
    default:
        return QStringLiteral("NULL");
    }
    // Only the three integer cases get here, the others have returned: SQL_SHORT with scale -2
    // reads "SMALLINT with 2 decimals".
    if (scale == 0)
        return storage;
    return QStringLiteral("%1 with %2 decimals").arg(storage).arg(-scale);
}

QList<Column> describeColumns(Firebird::IMessageMetadata *metadata)
{
    fb::Status status;
    QList<Column> columns;
    const unsigned count = metadata->getCount(&status);
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        c.name = QString::fromUtf8(metadata->getAlias(&status, i));
        c.relation = QString::fromUtf8(metadata->getRelation(&status, i));
        c.field = QString::fromUtf8(metadata->getField(&status, i));
        // The lowest bit is the engine's null flag: 449 becomes 448, SQL_VARYING. Left set, it
        // would match no case above and the column would read as Null.
        c.sqlType = metadata->getType(&status, i) & ~1u;
        c.subType = metadata->getSubType(&status, i);
        c.scale = metadata->getScale(&status, i);
        c.length = metadata->getLength(&status, i);
        c.charSet = metadata->getCharSet(&status, i);
        c.nullable = metadata->isNullable(&status, i);
        columns.append(c);
    }
    return columns;
}

qsizetype indexOfColumn(const QList<Column> &columns, const QString &name)
{
    // When several columns share a name, the first one is found.
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace comanda::data
