/*
 * Turns the arguments of comanda-client into a ClientCommandLine, filling gaps from the server's
 * settings file and then from built-in defaults. parse() answers help and version first, then
 * requires a command, and only then looks at the settings file. The key is sought in --key, in the
 * settings file and last, through storedKey(), in the server's key file. A missing key is no error
 * here: the key stays empty and keyOrigin says why, for the case that the server denies access.
 */
#include "ClientCommandLine.h"

#include "common/Error.h"
#include "common/StateFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>

namespace comanda::client {

namespace {

// Only printed: parse() checks no command name against this text, so a new command has to be added
// here by hand.
const char *const Description =
    "Calls the methods of a Comanda Server as a tablet would.\n\n"
    "Commands:\n"
    "  call METHOD [ARG...]   call a method of TServerMethods1 (\"call\" may be left out)\n"
    "  discover               list the methods and their parameters (--json: the OpenRPC document)\n"
    "  status                 the printers, the tables waiting for them and the sessions (--json: as sent)\n"
    "  print-pending TABLE    print a table's pending kitchen rows now, stale ones too\n"
    "  providers              list the remote datasets\n"
    "  params PROVIDER        a dataset's parameters\n"
    "  open PROVIDER [NAME=VALUE...]     a dataset's rows as a table\n"
    "  execute PROVIDER [NAME=VALUE...]  run a dataset's statement\n"
    "  testpage CAMINHO MODEL SPEED      print a test page on a printer of this computer\n"
    "  preview [--model NAME] [--code-page N] INPUT [-o OUTPUT.png]\n"
    "                         a picture of what a printer received (first argument; preview --help)\n\n"
    "Exit codes: 0 done, 1 the call failed, 2 the command line cannot be used.";

// On Linux this is usually ~/.config/comanda-server/comanda.ini, so it depends on the user who
// runs the client.
QString defaultConfigPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("comanda-server/comanda.ini"));
}

// The key of the state folder's key file, as the server finds it when its
// settings file holds none.
void storedKey(ClientCommandLine &line, const QSettings &settings, const QString &file, bool fileExists)
{
    // Only the default path can be missing here, since parse() refuses a --config file that does
    // not exist. Without a settings file no state folder is worked out and no key file is read.
    if (!fileExists) {
        line.keyOrigin = QStringLiteral("(no key: no --key, and no settings file %1)").arg(file);
        return;
    }
    const QString keyFile = accessKeyFile(stateFolder(settings, file));
    // An Error from reading the key file does not end the program. Its text goes into keyOrigin,
    // and the command goes on with an empty key.
    try {
        line.key = readAccessKeyFile(keyFile);
    } catch (const Error &e) {
        line.keyOrigin = QStringLiteral("(no key: %1)").arg(e.message());
        return;
    }
    // An empty key counts as none found, and the message then names both places that were
    // searched.
    line.keyOrigin = line.key.isEmpty()
        ? QStringLiteral("(no key: no --key, no [server] access-key in %1, and no key file %2)").arg(file, keyFile)
        : QStringLiteral("(key from %1)").arg(keyFile);
}

// Checks a port from either source; `origin` names that source in the error text. The number is
// read as an int so that 70000 fails the range check, where a bare cast to quint16 would turn it
// into 4464. Spaces around the number are accepted.
quint16 portNumber(const QString &text, const QString &origin)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw UsageError{QStringLiteral("%1 takes a port number from 1 to 65535, not '%2'").arg(origin, text)};
    return static_cast<quint16>(port);
}

} // namespace

std::optional<ClientCommandLine> ClientCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(Description));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Server address (default 127.0.0.1)."),
                                  QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    // The parser gets no default value for the port, because the fallback comes from the settings
    // file, whose path is known only after parsing.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Server port, 1 to 65535 (default: the settings file's, else 211)."),
                                  QStringLiteral("N"));
    const QCommandLineOption key(
        QStringLiteral("key"),
        QStringLiteral("Access key (default: the settings file's, else the key file in the server's state folder)."),
        QStringLiteral("KEY"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Server settings file to take the port and key from (default %1).").arg(defaultConfigPath()),
        QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print the result as JSON, texts included."));
    parser.addOptions({help, version, host, port, key, config, json});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("call, discover, providers, ... or a method name"));

    // parse() reports a bad option to the caller, while QCommandLineParser::process() would end
    // the program itself, with an exit code other than ExitUsage.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    // Comes before the check for a command, so --help works alone. An unknown option beside it has
    // already raised UsageError.
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        std::printf("comanda-client %s\n", COMANDA_VERSION);
        return std::nullopt;
    }

    ClientCommandLine line;
    line.command = parser.positionalArguments();
    // The whole help text serves as the error message, so a call without a command shows the usage
    // but still counts as a failure.
    if (line.command.isEmpty())
        throw UsageError{parser.helpText()};

    // A missing file is an error only when --config named it. A missing default file just leaves
    // the settings empty, and the fallbacks below apply: port 211 and code page 852.
    const QString file = parser.isSet(config) ? parser.value(config) : defaultConfigPath();
    const bool fileExists = QFileInfo(file).isFile();
    if (parser.isSet(config) && !fileExists)
        throw UsageError{QStringLiteral("Settings file not found: %1").arg(file)};
    const QSettings settings(file, QSettings::IniFormat);

    line.host = parser.value(host);
    // The settings value is taken as text so that both sources pass the same check; the default
    // 211 goes through it as "211". With --port given, the file's port is not looked at, so a bad
    // entry there does no harm.
    line.port = parser.isSet(port) ? portNumber(parser.value(port), QStringLiteral("--port"))
                                   : portNumber(settings.value(QStringLiteral("server/port"), 211).toString(),
                                                QStringLiteral("[server] port in %1").arg(file));
    // A --key with an empty value counts as given: the empty key is used and no stored one is
    // looked for.
    if (parser.isSet(key)) {
        line.key = parser.value(key);
        line.keyOrigin = QStringLiteral("(key from --key)");
    } else if (const QString stored = settings.value(QStringLiteral("server/access-key")).toString(); !stored.isEmpty()) {
        line.key = stored;
        line.keyOrigin = QStringLiteral("(key from %1)").arg(file);
    } else {
        // Also reached when the settings file has an access-key entry that is empty.
        storedKey(line, settings, file, fileExists);
    }
    line.codePage = settings.value(QStringLiteral("printing/code-page"), 852).toInt();
    line.json = parser.isSet(json);
    return line;
}

} // namespace comanda::client
