/*
 * Converts values between QVariant and the bytes of a Firebird message. On the way in, toEngine()
 * picks a conversion by the value's own type and, for numbers, by the storage the engine
 * describes; numbers for integer columns end in scaledInteger(), which checks the range of the
 * smaller types. On the way out, readEngine() takes a message field apart into plain parts, and
 * fromEngine() builds a QVariant from those. Both directions share the epoch and time unit
 * constants, so they have to agree on them.
 */
#include "data/TypedValue.h"

#include "common/Error.h"
#include "data/Decimal.h"
#include "data/TextCodec.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstring>
#include <ibase.h>
#include <limits>

namespace comanda::data {

namespace {

constexpr unsigned Win1252CharSet = 53;
constexpr unsigned OctetsCharSet = 1;
// Day 0 of the engine's dates (17 November 1858) as a Julian day.
constexpr qint64 EngineEpochJulianDay = 2400001;
constexpr qint64 TimeUnitsPerMs = 10; // the engine counts time in 1/10000 s

template <typename T>
QByteArray bytesOf(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// Copies the bytes instead of casting the pointer, because a field in a message need not be
// aligned for T.
template <typename T>
T read(const unsigned char *data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

QString shown(const QVariant &value)
{
    // Doubles are written with the fewest digits that still identify them, so a failure shows 0.1
    // as "0.1".
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (Decimal::holds(value))
        return value.value<Decimal>().toString();
    return value.toString();
}

[[noreturn]] void doesNotFit(const QString &label, const QVariant &value, const Column &described)
{
    throw Error(QStringLiteral("%1: %2 does not fit %3").arg(label, shown(value), described.typeName()));
}

bool isIntegerStorage(unsigned sqlType)
{
    return sqlType == SQL_SHORT || sqlType == SQL_LONG || sqlType == SQL_INT64;
}

bool isFloatStorage(unsigned sqlType)
{
    return sqlType == SQL_FLOAT || sqlType == SQL_DOUBLE || sqlType == SQL_D_FLOAT;
}

// A scaled integer in the described storage, or a failure naming the value.
TypedValue scaledInteger(const Column &described, qint64 scaled, const QString &label, const QVariant &value)
{
    TypedValue v{described.sqlType, described.scale, 0, 0, false, false, {}};
    switch (described.sqlType) {
    case SQL_SHORT:
        if (scaled < std::numeric_limits<qint16>::min() || scaled > std::numeric_limits<qint16>::max())
            doesNotFit(label, value, described);
        v.bytes = bytesOf(static_cast<qint16>(scaled));
        break;
    case SQL_LONG:
        if (scaled < std::numeric_limits<qint32>::min() || scaled > std::numeric_limits<qint32>::max())
            doesNotFit(label, value, described);
        v.bytes = bytesOf(static_cast<qint32>(scaled));
        break;
    default:
        // Any qint64 fits here, so there is no range check; the callers pass only integer storage,
        // which leaves SQL_INT64 for this branch.
        v.bytes = bytesOf(static_cast<qint64>(scaled));
        break;
    }
    return v;
}

TypedValue doubleValue(double d)
{
    return TypedValue{SQL_DOUBLE, 0, 0, 0, false, false, bytesOf(d)};
}

TypedValue fromInteger(const Column &described, qint64 number, const QString &label, const QVariant &value)
{
    if (isIntegerStorage(described.sqlType)) {
        qint64 scaled = number;
        // The scale counts decimals as a negative number: 5 for a column of scale -2 is multiplied
        // by ten twice and stored as 500. A product past 64 bits is reported instead of stored.
        for (int i = 0; i < -described.scale; ++i)
            if (__builtin_mul_overflow(scaled, qint64(10), &scaled))
                doesNotFit(label, value, described);
        return scaledInteger(described, scaled, label, value);
    }
    if (isFloatStorage(described.sqlType))
        return doubleValue(static_cast<double>(number));
    // The column is neither integer nor float storage, so the number goes as an unscaled BIGINT
    // and the conversion is left to the engine.
    return TypedValue{SQL_INT64, 0, 0, 0, false, false, bytesOf(number)};
}

// An exact decimal for a column: rounded half away from zero to the
// column's decimals on its digits, as the engine rounds.
TypedValue fromDecimal(const Column &described, const Decimal &number, const QString &label, const QVariant &value)
{
    if (isFloatStorage(described.sqlType))
        return doubleValue(number.toDouble());
    // As text the decimal keeps all its digits, which a double might not.
    if (!isIntegerStorage(described.sqlType))
        return TypedValue{SQL_VARYING, 0, 0, Win1252CharSet, false, false, number.toString().toLatin1()};
    // Only a column without decimals refuses a fraction: 2.5 for an INTEGER fails here, while
    // 2.345 for a scale of -2 goes on and is rounded to two decimals.
    if (described.scale == 0 && !number.isWhole())
        throw Error(QStringLiteral("%1: %2 is not a whole number").arg(label, shown(value)));
    const std::optional<qint64> scaled = number.scaled(-described.scale);
    if (!scaled)
        doesNotFit(label, value, described);
    return scaledInteger(described, *scaled, label, value);
}

TypedValue fromDouble(const Column &described, double number, const QString &label, const QVariant &value)
{
    // Worked out before the column's type is looked at, so a number that has no decimal form fails
    // for a float column too.
    const std::optional<Decimal> digits = Decimal::fromDouble(number);
    if (!digits)
        doesNotFit(label, value, described);
    if (!isIntegerStorage(described.sqlType))
        return doubleValue(number);
    // The digits of the number's shortest form, so that binary noise
    // (0.30000000000000004) rounds away as the written value would.
    return fromDecimal(described, *digits, label, value);
}

TypedValue textValue(const QByteArray &bytes, unsigned charSet)
{
    return TypedValue{SQL_VARYING, 0, 0, charSet, false, false, bytes};
}

TypedValue blobValue(const Column &described, const QByteArray &content)
{
    // The bytes are the blob's content, not its identity; the last flag but one is the null flag,
    // the last says that a blob has to be made from them.
    return TypedValue{SQL_BLOB, 0, described.subType, 0, false, true, content};
}

TypedValue dateValue(const QDate &date)
{
    // 1 January 2000 is Julian day 2451545 and so engine day 51544; dates before the epoch come
    // out negative.
    return TypedValue{
        SQL_TYPE_DATE, 0, 0, 0, false, false, bytesOf(static_cast<ISC_DATE>(date.toJulianDay() - EngineEpochJulianDay))};
}

ISC_TIME engineTime(const QTime &time)
{
    // Noon is 43,200,000 ms and becomes 432,000,000 units; the last millisecond of a day still
    // fits 32 bits.
    return static_cast<ISC_TIME>(time.msecsSinceStartOfDay() * TimeUnitsPerMs);
}

TypedValue timestampValue(const QDateTime &when)
{
    // The date and the clock time are taken as the QDateTime shows them, without a change of time
    // zone.
    ISC_TIMESTAMP stamp{static_cast<ISC_DATE>(when.date().toJulianDay() - EngineEpochJulianDay), engineTime(when.time())};
    return TypedValue{SQL_TIMESTAMP, 0, 0, 0, false, false, bytesOf(stamp)};
}

} // namespace

unsigned TypedValue::length() const
{
    // The message field of a blob holds its 8-byte identity, however long the content in `bytes`
    // is.
    if (blob)
        return sizeof(ISC_QUAD);
    // An empty text still gets a length of one, so no value is given a field of length zero.
    return static_cast<unsigned>(std::max<qsizetype>(bytes.size(), 1));
}

TypedValue toEngine(const Column &described, const QVariant &value, const QString &label)
{
    if (!value.isValid() || value.isNull()) {
        // A null keeps the described type and carries zero bytes as filler, at least one; a
        // parameter described without a type goes as VARCHAR. The blob flag stays false even for a
        // blob column, since there is no content to write. In Qt 6 a variant holding a null
        // QString is not null itself, so such a value passes this test and is sent as empty text.
        TypedValue v{described.sqlType == 0 ? unsigned(SQL_VARYING) : described.sqlType,
                     described.scale,
                     described.subType,
                     described.charSet,
                     true,
                     false,
                     QByteArray(static_cast<qsizetype>(std::max(described.length, 1u)), '\0')};
        return v;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Only a boolean column takes true or false: true is not 1.
        if (described.sqlType != SQL_BOOLEAN)
            doesNotFit(label, value, described);
        return TypedValue{SQL_BOOLEAN, 0, 0, 0, false, false, QByteArray(1, value.toBool() ? 1 : 0)};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        return fromInteger(described, value.toLongLong(), label, value);
    case QMetaType::ULongLong:
        // Checked before toLongLong(), which would turn a larger value into a negative one.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            doesNotFit(label, value, described);
        return fromInteger(described, value.toLongLong(), label, value);
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(described, value.toDouble(), label, value);
    case QMetaType::QString:
        // Only a blob column changes the form of a text; for the others, numeric ones included, it
        // goes as VARCHAR.
        if (described.sqlType == SQL_BLOB)
            return blobValue(described, win1252::encode(value.toString()));
        return textValue(win1252::encode(value.toString()), Win1252CharSet);
    case QMetaType::QByteArray:
        if (described.sqlType == SQL_BLOB)
            return blobValue(described, value.toByteArray());
        // Raw bytes are not encoded and carry the octets character set, so they are not taken for
        // Windows-1252 text.
        return textValue(value.toByteArray(), OctetsCharSet);
    case QMetaType::QDate:
        // The described type plays no part for dates and times: each goes as its own type.
        return dateValue(value.toDate());
    case QMetaType::QTime:
        return TypedValue{SQL_TYPE_TIME, 0, 0, 0, false, false, bytesOf(engineTime(value.toTime()))};
    case QMetaType::QDateTime:
        return timestampValue(value.toDateTime());
    default:
        // Decimal is not one of Qt's built-in types, so it has no case label and is recognised
        // here.
        if (Decimal::holds(value))
            return fromDecimal(described, value.value<Decimal>(), label, value);
        throw Error(QStringLiteral("%1: a plain value is expected").arg(label));
    }
}

namespace {

// A scaled integer: whole, or (with decimals) the double nearest the exact
// decimal, made from its digits: exact in its shortest form up to 15
// significant digits, whatever the size of the scaled integer.
void scaledOrWhole(EngineValue &v, const Column &column, qint64 scaled)
{
    if (column.scale >= 0) {
        v.kind = EngineValue::Kind::Integer;
        v.integer = scaled;
        return;
    }
    v.kind = EngineValue::Kind::Number;
    // A scaled 290 in a column of scale -2 has two decimals and becomes 2.9.
    v.number = Decimal(scaled, -column.scale).toDouble();
}

qint64 engineJulianDay(ISC_DATE date)
{
    return static_cast<qint64>(date) + EngineEpochJulianDay;
}

int engineMsecs(ISC_TIME time)
{
    // The division drops what is below a millisecond: 12345 units become 1234 ms.
    return static_cast<int>(time / TimeUnitsPerMs);
}

} // namespace

EngineValue readEngine(const Column &column, const unsigned char *data, const BlobReader &readBlob)
{
    using Kind = EngineValue::Kind;
    EngineValue v;
    switch (column.sqlType) {
    case SQL_TEXT:
        v.kind = Kind::Text;
        v.text = QByteArrayView(reinterpret_cast<const char *>(data), column.length);
        break;
    case SQL_VARYING:
        v.kind = Kind::Text;
        // A VARCHAR starts with its two-byte length: a length of 3 gives a view of the three bytes
        // from offset 2. The view does not own them, so it is good only while the message buffer
        // is unchanged.
        v.text = QByteArrayView(reinterpret_cast<const char *>(data) + 2, read<quint16>(data));
        break;
    case SQL_SHORT:
        scaledOrWhole(v, column, read<qint16>(data));
        break;
    case SQL_LONG:
        scaledOrWhole(v, column, read<qint32>(data));
        break;
    case SQL_INT64:
        scaledOrWhole(v, column, read<qint64>(data));
        break;
    case SQL_FLOAT:
        v.kind = Kind::Number;
        v.number = static_cast<double>(read<float>(data));
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        v.kind = Kind::Number;
        v.number = read<double>(data);
        break;
    case SQL_TYPE_DATE:
        v.kind = Kind::Date;
        v.integer = engineJulianDay(read<ISC_DATE>(data));
        break;
    case SQL_TYPE_TIME:
        v.kind = Kind::Time;
        v.msecs = engineMsecs(read<ISC_TIME>(data));
        break;
    case SQL_TIMESTAMP: {
        const auto stamp = read<ISC_TIMESTAMP>(data);
        v.kind = Kind::Timestamp;
        v.integer = engineJulianDay(stamp.timestamp_date);
        v.msecs = engineMsecs(stamp.timestamp_time);
        break;
    }
    case SQL_BOOLEAN:
        v.kind = Kind::Boolean;
        v.integer = *data != 0 ? 1 : 0;
        break;
    case SQL_BLOB:
        // Sub-type 1 is Firebird's text blob; other sub-types are handed on as plain bytes.
        v.kind = column.subType == 1 ? Kind::TextBlob : Kind::Bytes;
        v.content = readBlob(data);
        break;
    default:
        // A type without a case leaves the kind at Null, which fromEngine() turns into an invalid
        // QVariant.
        break;
    }
    return v;
}

QVariant fromEngine(const Column &column, const unsigned char *data, const BlobReader &readBlob)
{
    using Kind = EngineValue::Kind;
    const EngineValue v = readEngine(column, data, readBlob);
    switch (v.kind) {
    case Kind::Text:
    case Kind::TextBlob:
        // Decoding makes a new string, so the result no longer depends on the message buffer.
        return win1252::decode(v.bytes().data(), v.bytes().size());
    case Kind::Integer:
        // The kind is the same for all three integer sizes, so the column's type decides; SMALLINT
        // and INTEGER values fit an int.
        if (column.sqlType == SQL_INT64)
            return QVariant(static_cast<qlonglong>(v.integer));
        return QVariant(static_cast<int>(v.integer));
    case Kind::Number:
        return QVariant(v.number);
    case Kind::Date:
        return QDate::fromJulianDay(v.integer);
    case Kind::Time:
        return QTime::fromMSecsSinceStartOfDay(v.msecs);
    case Kind::Timestamp:
        return QDateTime(QDate::fromJulianDay(v.integer), QTime::fromMSecsSinceStartOfDay(v.msecs));
    case Kind::Boolean:
        return v.integer != 0;
    case Kind::Bytes:
        return v.content;
    case Kind::Null:
        break;
    }
    return QVariant();
}

} // namespace comanda::data
