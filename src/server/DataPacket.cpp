#include "server/DataPacket.h"

#include "common/Error.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QTime>
#include <cmath>

namespace comanda::server::packet {

QString columnType(const QSqlField &field)
{
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QStringLiteral("integer");
    case QMetaType::Double:
    case QMetaType::Float:
        return field.precision() > 0 ? QStringLiteral("decimal") : QStringLiteral("float");
    case QMetaType::QDate:
        return QStringLiteral("date");
    case QMetaType::QTime:
        return QStringLiteral("time");
    case QMetaType::QDateTime:
        return QStringLiteral("timestamp");
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::QByteArray:
        return QStringLiteral("blob");
    default:
        return QStringLiteral("text");
    }
}

QJsonArray describeColumns(const QSqlRecord &record)
{
    QJsonArray columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const QString type = columnType(field);
        QJsonObject column{{QStringLiteral("name"), field.name()}, {QStringLiteral("type"), type}};
        if (type == QLatin1String("text") && field.length() > 0)
            column.insert(QStringLiteral("size"), field.length());
        if (type == QLatin1String("decimal"))
            column.insert(QStringLiteral("scale"), field.precision());
        columns.append(column);
    }
    return columns;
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

[[noreturn]] void unfit(const QSqlField &field, const QJsonValue &value, const char *expected)
{
    QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString shown = QString::fromUtf8(json.mid(1, json.size() - 2));
    throw Error(QStringLiteral("Field '%1': %2 expected, got %3").arg(field.name(), QLatin1String(expected), shown));
}

} // namespace

QVariant decodeValue(const QSqlField &field, const QJsonValue &value)
{
    const QMetaType type = field.metaType();
    if (value.isNull() || value.isUndefined())
        return QVariant(type);
    const QString kind = columnType(field);
    if (kind == QLatin1String("integer")) {
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || d != std::floor(d))
            unfit(field, value, "a whole number");
        return QVariant(static_cast<qlonglong>(d));
    }
    if (kind == QLatin1String("float") || kind == QLatin1String("decimal")) {
        if (!value.isDouble())
            unfit(field, value, "a number");
        return QVariant(value.toDouble());
    }
    if (kind == QLatin1String("boolean")) {
        if (!value.isBool())
            unfit(field, value, "true or false");
        return QVariant(value.toBool());
    }
    if (!value.isString())
        unfit(field, value, "a string");
    const QString text = value.toString();
    if (kind == QLatin1String("date")) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            unfit(field, value, "a date YYYY-MM-DD");
        return QVariant(d);
    }
    if (kind == QLatin1String("time")) {
        const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            unfit(field, value, "a time HH:MM:SS");
        return QVariant(t);
    }
    if (kind == QLatin1String("timestamp")) {
        const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            unfit(field, value, "a timestamp YYYY-MM-DDTHH:MM:SS");
        return QVariant(t);
    }
    if (kind == QLatin1String("blob")) {
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            unfit(field, value, "base64 bytes");
        return QVariant(*decoded);
    }
    return QVariant(text);
}

} // namespace comanda::server::packet
