/*
 * Overloads that GoogleTest finds by argument type when an assertion fails, so that Qt values
 * appear as text: strings in quotes, JSON in compact form, variants with their type name in front.
 */
#pragma once

// Readable failure messages for Qt values in GoogleTest assertions.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QJsonValue &value, std::ostream *os)
{
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped and the
    // brackets are cut off: [5] prints as 5.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    *os << json.mid(1, json.size() - 2).toStdString();
}

inline void PrintTo(const QJsonArray &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QJsonObject &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}
