#include "CommandLine.h"

#include "common/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace comanda::app {

std::variant<CommandLine, int> CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Comanda Server: the restaurant's order server for the waiters' tablets.\n"
        "Settings come from an INI file (docs/settings.md); these flags override it."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Settings file (default: %1).").arg(data::Settings::defaultFilePath()),
                                    QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port for the tablets (default 211)."),
                                  QStringLiteral("N"));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run without a window, until SIGINT or SIGTERM; log to standard error."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log debug messages too."));
    const QCommandLineOption info(QStringLiteral("info"),
                                  QStringLiteral("Show the port, where the access key and the database are, and the next "
                                                 "steps of an installation, then exit."));
    parser.addOptions({help, version, config, port, headless, verbose, info});

    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("comanda-server %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument: %s\n", qPrintable(parser.positionalArguments().first()));
        return 2;
    }

    CommandLine result;
    const QString file = parser.isSet(config) ? parser.value(config) : data::Settings::defaultFilePath();
    try {
        result.settings = data::Settings::load(file);
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    if (parser.isSet(port)) {
        bool ok = false;
        const int value = parser.value(port).toInt(&ok);
        if (!ok || value < 1 || value > 65535) {
            std::fprintf(stderr, "--port takes a port number from 1 to 65535\n");
            return 2;
        }
        result.settings.port = static_cast<quint16>(value);
    }
    result.settings.headless = parser.isSet(headless);
    result.verbose = parser.isSet(verbose);
    result.info = parser.isSet(info);
    return result;
}

} // namespace comanda::app
