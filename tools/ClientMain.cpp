// comanda-client: the installer's tool to check a server from the command line.
//
//   comanda-client [options] call METHOD [ARG...]   call a method of TServerMethods1
//   comanda-client [options] METHOD [ARG...]        the same
//   comanda-client [options] discover               list the methods and their parameters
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
// error text on standard error and exits with 1.

#include "PreviewCommand.h"
#include "ProviderCommands.h"
#include "RpcClient.h"
#include "common/Error.h"
#include "printing/PosPrinter.h"
#include "printing/PrinterSetup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QDir>
#include <cstdio>

using comanda::client::RpcClient;
using comanda::client::RpcError;

namespace {

QString defaultConfigPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("comanda-server/comanda.ini"));
}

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
        if (arg == QLatin1String("true")) return true;
        if (arg == QLatin1String("false")) return false;
        return arg;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(arg).toUtf8());
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(arg);
}

QJsonArray parameterTypes(RpcClient &client, const QString &qualifiedMethod)
{
    const QJsonArray methods = client.call(QStringLiteral("rpc.discover")).toObject().value(QLatin1String("methods")).toArray();
    for (const QJsonValue &m : methods) {
        if (m.toObject().value(QLatin1String("name")).toString() == qualifiedMethod)
            return m.toObject().value(QLatin1String("params")).toArray();
    }
    return {};
}

// A station's printer checked locally: port, model and speed as the station
// row holds them, the code page of the settings file.
int printTestPage(const QStringList &args, int codePage)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "testpage needs CAMINHO MODEL SPEED\n");
        return 2;
    }
    try {
        comanda::printing::PosPrinter printer(codePage);
        comanda::printing::ImprimePaginaDeTeste(printer, args.at(0), args.at(1), args.at(2));
        return 0;
    } catch (const comanda::Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (comanda::client::isPreviewCommand(argc, argv))
        return comanda::client::runPreviewCommand(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("comanda-client"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Calls the methods of a Comanda Server.\n\n"
                                                    "Commands:\n"
                                                    "  call METHOD [ARG...]   call a method of TServerMethods1 (\"call\" may be left out)\n"
                                                    "  discover               list the methods and their parameters\n"
                                                    "  providers              list the remote datasets\n"
                                                    "  params PROVIDER        a dataset's parameters\n"
                                                    "  open PROVIDER [NAME=VALUE...]     a dataset's rows as a table\n"
                                                    "  execute PROVIDER [NAME=VALUE...]  run a dataset's statement\n"
                                                    "  testpage CAMINHO MODEL SPEED      print a test page on a printer of this computer\n"
                                                    "  preview [--model NAME] [--code-page N] INPUT [-o OUTPUT.png]\n"
                                                    "                         a picture of what a printer received (first argument; preview --help)"));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Server address (default 127.0.0.1)."), QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Server port (default: the settings file's, else 211)."), QStringLiteral("N"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Access key (default: the settings file's)."), QStringLiteral("KEY"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Server settings file to take the port and key from (default %1).").arg(defaultConfigPath()), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print the result as JSON, texts included."));
    parser.addOptions({host, port, key, config, json});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("call, discover, or a method name"));
    parser.process(app);

    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }

    QSettings settings(parser.isSet(config) ? parser.value(config) : defaultConfigPath(), QSettings::IniFormat);
    const QString accessKey = parser.isSet(key) ? parser.value(key) : settings.value(QStringLiteral("server/access-key")).toString();
    const quint16 serverPort = static_cast<quint16>(parser.isSet(port) ? parser.value(port).toUInt()
                                                                       : settings.value(QStringLiteral("server/port"), 211).toUInt());

    if (args.first() == QLatin1String("testpage"))
        return printTestPage(args.mid(1), settings.value(QStringLiteral("printing/code-page"), 852).toInt());

    RpcClient client;
    try {
        client.connectTo(parser.value(host), serverPort);
        client.authenticate(accessKey);

        const QString command = args.takeFirst();
        if (command == QLatin1String("discover")) {
            printValue(client.call(QStringLiteral("rpc.discover")));
            return 0;
        }
        if (comanda::client::isProviderCommand(command))
            return comanda::client::runProviderCommand(client, command, args, parser.isSet(json));
        QString method = command;
        if (command == QLatin1String("call")) {
            if (args.isEmpty()) {
                std::fprintf(stderr, "call needs a method name\n");
                return 2;
            }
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
        if (parser.isSet(json))
            printJson(result);
        else
            printValue(result);
        return 0;
    } catch (const RpcError &e) {
        std::fprintf(stderr, "%s\n", e.message.toUtf8().constData());
        return 1;
    }
}
