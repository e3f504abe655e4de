#include "server/DataPacket.h"

#include "common/Error.h"
#include "data/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QTime>
#include <cmath>

namespace comanda::server::packet {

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
        if (c.size() > 0)
            column.insert(QStringLiteral("size"), c.size());
        if (c.type() == data::ColumnType::Decimal)
            column.insert(QStringLiteral("scale"), -c.scale);
        described.append(column);
    }
    return described;
}

QJsonValue encodeValue(const QVariant &value)
{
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

[[noreturn]] void unfit(const data::Column &column, const QJsonValue &value, const char *expected)
{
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
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || d != std::floor(d))
        unfit(column, value, "a whole number");
    if (std::fabs(d) >= 9.2e18)
        return QVariant(d);
    return QVariant(static_cast<qlonglong>(d));
}

QVariant decodeNumber(const data::Column &column, const QJsonValue &value, const QString &kind)
{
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
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            unfit(column, value, "base64 bytes");
        return QVariant(*decoded);
    }
    return QVariant(text);
}

} // namespace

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
