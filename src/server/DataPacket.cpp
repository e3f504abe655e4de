/*
 * Turns database values into the JSON the tablets read, and the tablets' JSON back into values
 * that can be bound to a statement. Outgoing values take one of two ways: encodeValue() builds a
 * QJsonValue from a QVariant, while appendValue() writes JSON text straight from the engine's
 * parts, and both must give the same text. Incoming values go through decodeValue(), which chooses
 * its check by the type name columnType() also gives to describeColumns(), so what is announced
 * and what is accepted agree. A value that does not fit ends in unfit(), which throws. The only
 * lasting state is a byte table, built at its first use and only read afterwards.
 */
#include "server/DataPacket.h"

#include "common/Error.h"
#include "data/Decimal.h"
#include "data/TextCodec.h"
#include "server/JsonWriter.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QTime>
#include <array>
#include <cmath>
#include <cstring>

namespace comanda::server::packet {

// Text blobs and columns of the Null type travel as "text". The switch has no default label, so a
// compiler that checks switches can point at a type added to the enumeration but not here.
QString columnType(const data::Column &column)
{
    switch (column.type()) {
    case data::ColumnType::Integer:
        return QStringLiteral("integer");
    case data::ColumnType::Decimal:
        return QStringLiteral("decimal");
    case data::ColumnType::Float:
        return QStringLiteral("float");
    case data::ColumnType::Date:
        return QStringLiteral("date");
    case data::ColumnType::Time:
        return QStringLiteral("time");
    case data::ColumnType::Timestamp:
        return QStringLiteral("timestamp");
    case data::ColumnType::Boolean:
        return QStringLiteral("boolean");
    case data::ColumnType::Blob:
        return QStringLiteral("blob");
    case data::ColumnType::Text:
    case data::ColumnType::TextBlob:
    case data::ColumnType::Null:
        break;
    }
    return QStringLiteral("text");
}

QJsonArray describeColumns(const QList<data::Column> &columns)
{
    QJsonArray described;
    for (const data::Column &c : columns) {
        QJsonObject column{{QStringLiteral("name"), c.name}, {QStringLiteral("type"), columnType(c)}};
        // A size of zero or less is left out of the description instead of being sent as 0.
        if (c.size() > 0)
            column.insert(QStringLiteral("size"), c.size());
        // The sign is turned round: a column scale of -2 goes out as "scale": 2, two decimals.
        if (c.type() == data::ColumnType::Decimal)
            column.insert(QStringLiteral("scale"), -c.scale);
        described.append(column);
    }
    return described;
}

QJsonValue encodeValue(const QVariant &value)
{
    // Comes before the switch because a QVariant can be null and still have a type: a null Int
    // would otherwise go out as 0.
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue(value.toDouble());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::QDate:
        return QJsonValue(value.toDate().toString(Qt::ISODate));
    case QMetaType::QTime:
        // Milliseconds are written even when they are zero, as appendTime() does.
        return QJsonValue(value.toTime().toString(Qt::ISODateWithMs));
    case QMetaType::QDateTime:
        return QJsonValue(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QByteArray:
        return QJsonValue(QString::fromLatin1(value.toByteArray().toBase64()));
    default:
        return QJsonValue(value.toString());
    }
}

namespace {

// Each Windows-1252 byte as it stands inside a JSON string: the UTF-8 of
// the character it decodes to, escaped where JSON asks for it. Made once
// from the codec and the JSON writer themselves.
class Win1252Json {
public:
    Win1252Json()
    {
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            QByteArray quoted;
            rpc::appendString(quoted, data::win1252::decode(&c, 1));
            const QByteArray inner = quoted.mid(1, quoted.size() - 2);
            plain_[byte] = inner.size() == 1 && inner.at(0) == c;
            size_[byte] = static_cast<unsigned char>(inner.size());
            std::memcpy(text_[byte].data(), inner.constData(), static_cast<size_t>(inner.size()));
        }
    }

    // Adds to `out` without clearing it. Plain bytes are copied in runs, not singly: `from` marks
    // where the run not yet copied begins. For a"b the quotation mark ends the run "a", its
    // escaped form follows, and the last append after the loop brings "b".
    void append(QByteArray &out, QByteArrayView bytes) const
    {
        out += '"';
        const char *from = bytes.data();
        const char *const end = from + bytes.size();
        for (const char *at = from; at != end; ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            if (plain_[byte])
                continue;
            out.append(from, at - from);
            out.append(text_[byte].data(), size_[byte]);
            from = at + 1;
        }
        out.append(from, end - from);
        out += '"';
    }

private:
    std::array<bool, 256> plain_{};
    std::array<unsigned char, 256> size_{};
    std::array<std::array<char, 8>, 256> text_{};
};

void appendWin1252(QByteArray &out, QByteArrayView bytes)
{
    // A function's static is initialised once even when several threads arrive together, so
    // sessions on different threads can share the table without a lock.
    static const Win1252Json table;
    table.append(out, bytes);
}

// Fills the buffer from the right, so short values get leading zeros: 7 with width 2 gives "07".
// The value must not be negative and the width at most 4, the size of the buffer; digits beyond
// the width are dropped.
void appendDigits(QByteArray &out, int value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, width);
}

// "YYYY-MM-DD" as Qt's ISO form writes it for the engine's years.
void appendDate(QByteArray &out, qint64 julianDay)
{
    const QDate date = QDate::fromJulianDay(julianDay);
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Four digits cannot hold these years, so Qt writes them. An invalid date comes here too, as
    // getDate() sets its year to 0.
    if (year < 1 || year > 9999) {
        rpc::appendString(out, date.toString(Qt::ISODate));
        return;
    }
    out += '"';
    appendDigits(out, year, 4);
    out += '-';
    appendDigits(out, month, 2);
    out += '-';
    appendDigits(out, day, 2);
    out += '"';
}

// "HH:MM:SS.zzz".
void appendTime(QByteArray &out, int msecs)
{
    constexpr int MsecsPerDay = 24 * 60 * 60 * 1000;
    // The arithmetic below holds only within one day; any other value is left to QTime.
    if (msecs < 0 || msecs >= MsecsPerDay) {
        rpc::appendString(out, QTime::fromMSecsSinceStartOfDay(msecs).toString(Qt::ISODateWithMs));
        return;
    }
    out += '"';
    // For 45296789 the steps give 12 hours, 754 % 60 = 34 minutes, 45296 % 60 = 56 seconds and 789
    // milliseconds: "12:34:56.789".
    appendDigits(out, msecs / 3600000, 2);
    out += ':';
    appendDigits(out, msecs / 60000 % 60, 2);
    out += ':';
    appendDigits(out, msecs / 1000 % 60, 2);
    out += '.';
    appendDigits(out, msecs % 1000, 3);
    out += '"';
}

} // namespace

// Each kind reads only its own parts of the value: a date is the Julian day in `integer`, a time
// the milliseconds in `msecs`, and a timestamp needs both. Null leaves the switch and ends at the
// last line. A change to a form here has to be made in encodeValue() as well.
void appendValue(QByteArray &out, const data::EngineValue &value)
{
    using Kind = data::EngineValue::Kind;
    switch (value.kind) {
    case Kind::Text:
    case Kind::TextBlob:
        appendWin1252(out, value.bytes());
        return;
    case Kind::Integer:
        rpc::appendInteger(out, value.integer);
        return;
    case Kind::Number:
        rpc::appendDouble(out, value.number);
        return;
    case Kind::Date:
        appendDate(out, value.integer);
        return;
    case Kind::Time:
        appendTime(out, value.msecs);
        return;
    case Kind::Timestamp: // as a local time, which Qt adjusts where a clock change skips it
        rpc::appendString(out,
                          QDateTime(QDate::fromJulianDay(value.integer), QTime::fromMSecsSinceStartOfDay(value.msecs))
                              .toString(Qt::ISODateWithMs));
        return;
    case Kind::Boolean:
        out += value.integer != 0 ? "true" : "false";
        return;
    case Kind::Bytes:
        out += '"';
        // Base64 has no character that JSON escapes, so the text can go between the quotation
        // marks as it is.
        out += value.content.toBase64();
        out += '"';
        return;
    case Kind::Null:
        break;
    }
    out += "null";
}

namespace {

[[noreturn]] void unfit(const data::Column &column, const QJsonValue &value, const char *expected)
{
    // A JSON document cannot be made from a single value, so the value is wrapped in an array and
    // the brackets are cut off again: ["abc"] is shown as "abc".
    QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString shown = QString::fromUtf8(json.mid(1, json.size() - 2));
    throw Error(QStringLiteral("Field '%1': %2 expected, got %3").arg(column.name, QLatin1String(expected), shown));
}

} // namespace

namespace {

// Whole numbers; whether the column's type holds it is decided when the
// value is bound.
QVariant decodeWhole(const data::Column &column, const QJsonValue &value)
{
    // 3.0 passes as 3, while 3.5 and the string "3" are refused.
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || d != std::floor(d))
        unfit(column, value, "a whole number");
    // Just below the limit of a 64-bit integer, about 9.22e18. Converting a larger double would be
    // undefined, so it stays a double.
    if (std::fabs(d) >= 9.2e18)
        return QVariant(d);
    return QVariant(static_cast<qlonglong>(d));
}

QVariant decodeNumber(const data::Column &column, const QJsonValue &value, const QString &kind)
{
    // Only decimal columns accept digits in a string; a float column refuses them below.
    if (kind == QLatin1String("decimal") && value.isString()) {
        // Digits as written, for values a JSON number cannot carry exactly
        // (more than 15 significant digits).
        const std::optional<data::Decimal> digits = data::Decimal::parse(value.toString());
        if (!digits)
            unfit(column, value, "a number");
        return digits->toVariant();
    }
    if (!value.isDouble())
        unfit(column, value, "a number");
    return QVariant(value.toDouble());
}

// Dates, times, timestamps, bytes and text: all sent as strings.
QVariant decodeFromText(const data::Column &column, const QJsonValue &value, const QString &kind)
{
    if (!value.isString())
        unfit(column, value, "a string");
    const QString text = value.toString();
    if (kind == QLatin1String("date")) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        // Catches a wrong form as well as a day that does not exist, such as 2023-02-30.
        if (!d.isValid())
            unfit(column, value, "a date YYYY-MM-DD");
        return QVariant(d);
    }
    if (kind == QLatin1String("time")) {
        const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            unfit(column, value, "a time HH:MM:SS");
        return QVariant(t);
    }
    if (kind == QLatin1String("timestamp")) {
        const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            unfit(column, value, "a timestamp YYYY-MM-DDTHH:MM:SS");
        return QVariant(t);
    }
    if (kind == QLatin1String("blob")) {
        // With this option a foreign character makes the decoding fail; by default Qt would skip
        // it and return other bytes than were meant.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            unfit(column, value, "base64 bytes");
        return QVariant(*decoded);
    }
    return QVariant(text);
}

} // namespace

// Null and a missing value become an invalid QVariant for every column type, before any check of
// the type. Whether the column may be null is not decided here.
QVariant decodeValue(const data::Column &column, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    const QString kind = columnType(column);
    if (kind == QLatin1String("integer"))
        return decodeWhole(column, value);
    if (kind == QLatin1String("float") || kind == QLatin1String("decimal"))
        return decodeNumber(column, value, kind);
    if (kind == QLatin1String("boolean")) {
        if (!value.isBool())
            unfit(column, value, "true or false");
        return QVariant(value.toBool());
    }
    return decodeFromText(column, value, kind);
}

} // namespace comanda::server::packet
