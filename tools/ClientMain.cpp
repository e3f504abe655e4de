// comanda-client: the installer's tool to check a server from the command line.
//
//   comanda-client [options] call METHOD [ARG...]   call a method of TServerMethods1
//   comanda-client [options] METHOD [ARG...]        the same
//   comanda-client [options] discover               list the methods and their parameters
//                                                   (--json: the OpenRPC document)
//   comanda-client [options] status                 the printers, the tables waiting for
//                                                   them and the sessions (see StatusCommand.h)
//   comanda-client [options] print-pending TABLE    print a table's pending kitchen rows now,
//                                                   stale ones too ("Server.PrintPending")
//   comanda-client [options] testpage CAMINHO MODEL SPEED
//                                                   print a test page on a printer of
//                                                   this computer (no server needed)
//   comanda-client [options] providers | params P | open P [N=V...] | execute P [N=V...]
//                                                   the remote datasets (see ProviderCommands.h)
//   comanda-client preview [--model NAME] [--code-page N] INPUT [-o OUTPUT.png]
//                                                   a picture of what a printer received
//                                                   (see PreviewCommand.h; no server needed)
//
// Arguments are converted to the parameter types the server publishes
// (rpc.discover), so `comanda-client TrataValor L 2` sends two texts and
// `comanda-client ValorAdiantamento 12` an integer. The result is printed
// (texts as they are, other values as JSON); a failure prints the server's
// error text on standard error and exits with 1; a command line that cannot
// be used (unknown option, a port outside 1-65535, a --config file that does
// not exist) exits with 2.

#include "ClientCommandLine.h"
#include "DiscoverCommand.h"
#include "PreviewCommand.h"
#include "ProviderCommands.h"
#include "RpcClient.h"
#include "StatusCommand.h"
#include "common/Error.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using comanda::client::ClientCommandLine;
using comanda::client::ExitFailure;
using comanda::client::ExitSuccess;
using comanda::client::ExitUsage;
using comanda::client::RpcClient;
using comanda::client::RpcError;
using comanda::client::UsageError;

namespace {

void printJson(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    std::printf("%s\n", text.mid(1, text.size() - 2).constData());
}

void printValue(const QJsonValue &value)
{
    if (value.isString()) {
        std::printf("%s\n", value.toString().toUtf8().constData());
    } else if (value.isArray() || value.isObject()) {
        const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        std::printf("%s", doc.toJson(QJsonDocument::Indented).constData());
    } else {
        printJson(value);
    }
}

// Converts a command-line argument to the type the server declares.
QJsonValue convertArgument(const QString &arg, const QString &type)
{
    if (type == QLatin1String("string"))
        return arg;
    if (type == QLatin1String("integer")) {
        bool ok = false;
        const int v = arg.toInt(&ok);
        return ok ? QJsonValue(v) : QJsonValue(arg);
    }
    if (type == QLatin1String("number")) {
        bool ok = false;
        const double v = arg.toDouble(&ok);
        return ok ? QJsonValue(v) : QJsonValue(arg);
    }
    if (type == QLatin1String("boolean")) {
        if (arg == QLatin1String("true"))
            return true;
        if (arg == QLatin1String("false"))
            return false;
        return arg;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(arg).toUtf8());
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(arg);
}

QJsonArray parameterTypes(RpcClient &client, const QString &qualifiedMethod)
{
    const QJsonArray methods = client.call(QStringLiteral("rpc.discover")).toObject().value(QLatin1String("methods")).toArray();
    for (const QJsonValue m : methods) {
        if (m.toObject().value(QLatin1String("name")).toString() == qualifiedMethod)
            return m.toObject().value(QLatin1String("params")).toArray();
    }
    return {};
}

// A station's printer checked locally: port, model and speed as the station
// row holds them, the code page of the settings file.
int printTestPage(const QStringList &args, int codePage)
{
    if (args.size() != 3)
        throw UsageError{QStringLiteral("testpage needs CAMINHO MODEL SPEED")};
    try {
        comanda::printing::PosPrinter printer(codePage);
        comanda::printing::ImprimePaginaDeTeste(printer, args.at(0), args.at(1), args.at(2));
        return ExitSuccess;
    } catch (const comanda::Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return ExitFailure;
    }
}

// A method of the server class (or a method named in full), its arguments
// converted to the types the server publishes.
int callMethod(RpcClient &client, QStringList args, bool json)
{
    QString method = args.takeFirst();
    if (method == QLatin1String("call")) {
        if (args.isEmpty())
            throw UsageError{QStringLiteral("call needs a method name")};
        method = args.takeFirst();
    }
    if (!method.contains(QLatin1Char('.')))
        method = QStringLiteral("TServerMethods1.") + method;

    const QJsonArray types = parameterTypes(client, method);
    QJsonArray params;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString type = i < types.size()
            ? types.at(i).toObject().value(QLatin1String("schema")).toObject().value(QLatin1String("type")).toString()
            : QString();
        params.append(convertArgument(args.at(i), type));
    }
    const QJsonValue result = client.call(method, params);
    if (json)
        printJson(result);
    else
        printValue(result);
    return ExitSuccess;
}

// Connects, authenticates and runs a command that needs the server.
int runServerCommand(const ClientCommandLine &line)
{
    constexpr int AccessDenied = -32002;
    const QString command = line.command.first();
    if (comanda::client::isProviderCommand(command))
        comanda::client::checkProviderArguments(command, line.command.mid(1));
    if (command == QLatin1String("status") && line.command.size() > 1)
        throw UsageError{QStringLiteral("status takes no arguments")};
    bool tableOk = false;
    const int table = line.command.value(1).toInt(&tableOk);
    if (command == QLatin1String("print-pending") && (line.command.size() != 2 || !tableOk))
        throw UsageError{QStringLiteral("print-pending takes one table number")};
    RpcClient client;
    client.connectTo(line.host, line.port);
    try {
        client.authenticate(line.key);
    } catch (const RpcError &e) {
        if (e.code == AccessDenied)
            throw RpcError{e.code, e.message + QLatin1Char(' ') + line.keyOrigin};
        throw;
    }
    if (command == QLatin1String("discover"))
        return comanda::client::runDiscoverCommand(client, line.json);
    if (command == QLatin1String("status"))
        return comanda::client::runStatusCommand(client, line.json);
    if (command == QLatin1String("print-pending")) {
        const bool printed = client.call(QStringLiteral("Server.PrintPending"), QJsonArray{table}).toBool();
        std::printf("%s\n", printed ? "printed" : "nothing pending");
        return ExitSuccess;
    }
    if (comanda::client::isProviderCommand(command))
        return comanda::client::runProviderCommand(client, command, line.command.mid(1), line.json);
    return callMethod(client, line.command, line.json);
}

} // namespace

int main(int argc, char *argv[])
{
    if (comanda::client::isPreviewCommand(argc, argv))
        return comanda::client::runPreviewCommand(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("comanda-client"));
    try {
        const std::optional<ClientCommandLine> line = ClientCommandLine::parse(QCoreApplication::arguments());
        if (!line)
            return ExitSuccess;
        if (line->command.first() == QLatin1String("testpage"))
            return printTestPage(line->command.mid(1), line->codePage);
        return runServerCommand(*line);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s\n", e.message.trimmed().toUtf8().constData());
        return ExitUsage;
    } catch (const RpcError &e) {
        std::fprintf(stderr, "%s\n", e.message.toUtf8().constData());
        return ExitFailure;
    }
}
