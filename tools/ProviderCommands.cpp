/*
 * Runs the dataset commands by translating command-line words into calls of the server's AS_
 * methods and their answers into text or JSON. Arguments are checked before the first call. For
 * open and execute, the provider's declared parameters are fetched first, because their types
 * decide how each NAME=VALUE is sent; the converted values then go out in a second call. Results
 * are printed raw with `json`, otherwise as lines or a table.
 */
#include "ProviderCommands.h"

#include "ClientCommandLine.h"
#include "TextTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace comanda::client {

namespace {

const QString Class = QStringLiteral("TServerMethods1.");

QJsonValue convertValue(const QString &text, const QString &type)
{
    // Empty text becomes null for every type but "text", where it stays an empty string. An
    // undeclared parameter has an empty type, so it becomes null as well.
    if (text.isEmpty() && type != QLatin1String("text"))
        return QJsonValue::Null;
    if (type == QLatin1String("integer")) {
        bool ok = false;
        const int v = text.toInt(&ok);
        // Text that is not a number goes out unchanged: "12" is sent as 12, "12a" as the string
        // "12a". The same holds for a value beyond the range of int, such as "3000000000".
        return ok ? QJsonValue(v) : QJsonValue(text);
    }
    if (type == QLatin1String("float") || type == QLatin1String("decimal") || type == QLatin1String("untyped")) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? QJsonValue(v) : QJsonValue(text);
    }
    return text; // text, date: as written
}

// NAME=VALUE arguments as the provider's parameter object.
QJsonObject parameterValues(RpcClient &client, const QString &provider, const QStringList &args)
{
    // Asked on each run, even when `args` is empty.
    const QJsonArray declared = client.call(Class + QStringLiteral("AS_GetParams"), QJsonArray{provider}).toArray();
    QJsonObject values;
    for (const QString &arg : args) {
        // Splits at the first "=", so "Note=a=b" gives the name "Note" and the value "a=b".
        // checkProviderArguments must have run before, as it guarantees that an "=" exists after a
        // name.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = arg.left(eq);
        QString type;
        for (const QJsonValue p : declared) {
            // The case is ignored only for finding the type; the name is sent as the user typed
            // it.
            if (p.toObject().value(QLatin1String("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
                type = p.toObject().value(QLatin1String("type")).toString();
        }
        // A name given twice with the same spelling keeps its last value.
        values.insert(name, convertValue(arg.mid(eq + 1), type));
    }
    return values;
}

QString cellText(const QJsonValue &value, const QString &type)
{
    // Tested before the type, so a null blob shows "null" and not "(0 bytes)".
    if (value.isNull())
        return QStringLiteral("null");
    // The size is that of the decoded data: the base64 text "AAEC" shows as "(3 bytes)".
    if (type == QLatin1String("blob"))
        return QStringLiteral("(%1 bytes)").arg(QByteArray::fromBase64(value.toString().toLatin1()).size());
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Integers avoid the 'g' format, which would turn 1000000000000000 into "1e+15". Other
        // numbers keep 15 significant digits, so 0.1 prints as "0.1".
        return type == QLatin1String("integer") ? QString::number(static_cast<qlonglong>(d)) : QString::number(d, 'g', 15);
    }
    return value.toVariant().toString();
}

void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void printJson(const QJsonValue &value)
{
    // A JSON document holds an array or an object at its top; any other value is printed as an
    // empty object.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

} // namespace

bool isProviderCommand(const QString &command)
{
    static const QStringList commands{QStringLiteral("providers"), QStringLiteral("params"), QStringLiteral("open"),
                                      QStringLiteral("execute")};
    return commands.contains(command);
}

QString formatTable(const QJsonObject &packet)
{
    const QJsonArray columns = packet.value(QLatin1String("columns")).toArray();
    const QJsonArray rows = packet.value(QLatin1String("rows")).toArray();
    QStringList header;
    for (const QJsonValue c : columns)
        header.append(c.toObject().value(QLatin1String("name")).toString());
    QList<QStringList> cells;
    for (const QJsonValue row : rows) {
        QStringList line;
        const QJsonArray values = row.toArray();
        // Driven by the columns, not the row, so each line has as many cells as the header:
        // surplus values are dropped, and a missing one gives a blank cell (or "(0 bytes)" in a
        // blob column).
        for (qsizetype i = 0; i < columns.size(); ++i)
            line.append(cellText(values.at(i), columns.at(i).toObject().value(QLatin1String("type")).toString()));
        cells.append(line);
    }
    return textTable(header, cells) + QStringLiteral("(%1 row%2)\n").arg(rows.size()).arg(rows.size() == 1 ? "" : "s");
}

void checkProviderArguments(const QString &command, const QStringList &args)
{
    if (command == QLatin1String("providers"))
        return;
    if (args.isEmpty())
        throw UsageError{QStringLiteral("%1 needs a provider name").arg(command)};
    for (const QString &arg : args.mid(1)) {
        // Rejects both a missing "=" (index -1) and an empty name, as in "=5" (index 0). Words
        // after the provider of "params" are ignored.
        if (command != QLatin1String("params") && arg.indexOf(QLatin1Char('=')) <= 0)
            throw UsageError{QStringLiteral("'%1': parameters are given as NAME=VALUE").arg(arg)};
    }
}

int runProviderCommand(RpcClient &client, const QString &command, const QStringList &args, bool json)
{
    // Must come first: args.first() below needs a provider name to exist.
    checkProviderArguments(command, args);
    if (command == QLatin1String("providers")) {
        const QJsonArray names = client.call(Class + QStringLiteral("AS_GetProviderNames")).toArray();
        if (json)
            printJson(names);
        else
            for (const QJsonValue name : names)
                print(name.toString() + QLatin1Char('\n'));
        return 0;
    }
    const QString &provider = args.first();
    if (command == QLatin1String("params")) {
        const QJsonArray params = client.call(Class + QStringLiteral("AS_GetParams"), QJsonArray{provider}).toArray();
        if (json) {
            printJson(params);
            return 0;
        }
        for (const QJsonValue p : params) {
            const QJsonObject o = p.toObject();
            QString line =
                o.value(QLatin1String("name")).toString() + QLatin1Char(' ') + o.value(QLatin1String("type")).toString();
            // The size and precision are printed only when declared, as in "Price decimal(10,2)";
            // a precision without a scale shows 0 for it.
            if (o.contains(QLatin1String("size")))
                line += QStringLiteral("(%1)").arg(o.value(QLatin1String("size")).toInt());
            if (o.contains(QLatin1String("precision")))
                line += QStringLiteral("(%1,%2)")
                            .arg(o.value(QLatin1String("precision")).toInt())
                            .arg(o.value(QLatin1String("scale")).toInt());
            print(line + QLatin1Char('\n'));
        }
        return 0;
    }
    const QJsonObject values = parameterValues(client, provider, args.mid(1));
    if (command == QLatin1String("open")) {
        const QJsonObject packet =
            client
                .call(Class + QStringLiteral("AS_GetRecords"),
                      QJsonObject{{QStringLiteral("ProviderName"), provider}, {QStringLiteral("Params"), values}})
                .toObject();
        if (json)
            printJson(packet);
        else
            print(formatTable(packet));
        return 0;
    }
    // Reached by elimination: whatever is not providers, params or open is executed, so callers
    // must filter names with isProviderCommand first.
    const QJsonObject result =
        client
            .call(Class + QStringLiteral("AS_Execute"),
                  QJsonObject{{QStringLiteral("ProviderName"), provider}, {QStringLiteral("Params"), values}})
            .toObject();
    if (json)
        printJson(result);
    else
        print(QStringLiteral("%1 row(s) affected\n").arg(result.value(QLatin1String("rowsAffected")).toInt()));
    return 0;
}

} // namespace comanda::client
