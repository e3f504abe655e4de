/*
 * Calls a server method that takes no parameters, expects an object back and prints it as indented
 * JSON or through a formatting function. The discover command passes formatMethodList, which walks
 * the document's "methods" array and builds each entry from names, parameter types and the result
 * type. Missing members read as empty values, so an incomplete document still gives a list.
 */
#include "DiscoverCommand.h"

#include "ClientCommandLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace comanda::client {

namespace {

// "string", "integer|null", or the name of a referenced schema.
QString typeName(const QJsonObject &schema)
{
    const QString reference = schema.value(QLatin1String("$ref")).toString();
    // A reference wins over "type", and only its last segment is kept:
    // "#/components/schemas/DataPacket" gives "DataPacket".
    if (!reference.isEmpty())
        return reference.section(QLatin1Char('/'), -1);
    const QJsonValue type = schema.value(QLatin1String("type"));
    if (type.isArray()) {
        QStringList names;
        for (const QJsonValue t : type.toArray())
            names.append(t.toString());
        return names.join(QLatin1Char('|'));
    }
    // A schema with neither a reference nor a type, such as the empty object of a method without a
    // result, reads as "any".
    return type.isString() ? type.toString() : QStringLiteral("any");
}

QString methodLine(const QJsonObject &method)
{
    QStringList params;
    for (const QJsonValue p : method.value(QLatin1String("params")).toArray()) {
        const QJsonObject param = p.toObject();
        const QString text = param.value(QLatin1String("name")).toString() + QStringLiteral(": ")
            + typeName(param.value(QLatin1String("schema")).toObject());
        params.append(param.value(QLatin1String("required")).toBool() ? text : QLatin1Char('[') + text + QLatin1Char(']'));
    }
    QString line = QStringLiteral("%1(%2) -> %3\n")
                       .arg(method.value(QLatin1String("name")).toString(), params.join(QStringLiteral(", ")),
                            typeName(method.value(QLatin1String("result")).toObject().value(QLatin1String("schema")).toObject()));
    const QString summary = method.value(QLatin1String("summary")).toString();
    if (!summary.isEmpty())
        line += QStringLiteral("    ") + summary + QLatin1Char('\n');
    return line;
}

} // namespace

QString formatMethodList(const QJsonObject &document)
{
    QString out;
    for (const QJsonValue method : document.value(QLatin1String("methods")).toArray())
        out += methodLine(method.toObject());
    return out;
}

int runObjectCommand(RpcClient &client, const QString &method, bool json, QString (*format)(const QJsonObject &))
{
    // A result that is not an object becomes an empty one here, so `format` must cope with absent
    // members.
    const QJsonObject result = client.call(method).toObject();
    const QByteArray text = json ? QJsonDocument(result).toJson(QJsonDocument::Indented) : format(result).toUtf8();
    std::fputs(text.constData(), stdout);
    return ExitSuccess;
}

int runDiscoverCommand(RpcClient &client, bool json)
{
    return runObjectCommand(client, QStringLiteral("rpc.discover"), json, formatMethodList);
}

} // namespace comanda::client
