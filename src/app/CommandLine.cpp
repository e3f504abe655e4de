/*
 * Turns the argument list into either a CommandLine to run with or an EarlyEnd saying why the
 * program stops at once. parse() prints nothing; end() writes the text for an EarlyEnd and gives
 * its exit code. For a normal run, loadSettings() reads the settings file and lays the port flag
 * over it, and wantsWindow() chooses between window and headless.
 */
#include "CommandLine.h"

#include "common/Error.h"

#include <QCommandLineParser>
#include <cstdio>

namespace comanda::app {

namespace {

// The options, described once for parsing and for the help text.
void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Comanda Server: the restaurant's order server for the waiters' tablets.\n"
                       "Settings come from an INI file (docs/settings.md); these flags override it."));
    // Options with a value name at the end, such as FILE or N, take a value; the others are plain
    // switches. Help and version are declared as ordinary switches, so parse() sees them and
    // decides itself what to do.
    parser.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")},
        {QStringLiteral("version"), QStringLiteral("Show the version and exit.")},
        {QStringLiteral("config"), QStringLiteral("Settings file (default: %1).").arg(data::Settings::defaultFilePath()),
         QStringLiteral("FILE")},
        {QStringLiteral("port"), QStringLiteral("TCP port for the tablets (default 211)."), QStringLiteral("N")},
        {QStringLiteral("headless"), QStringLiteral("Run without a window, until SIGINT or SIGTERM; log to standard error.")},
        {QStringLiteral("verbose"), QStringLiteral("Log debug messages too.")},
        {QStringLiteral("info"),
         QStringLiteral("Show the port, where the access key and the database are, and the next "
                        "steps of an installation, then exit.")},
    });
}

// An EarlyEnd carries no parser, so a new one is described just to produce the text.
QString helpText()
{
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

bool displayAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // One non-empty variable is enough; a variable set to an empty string counts as unset.
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    return false;
#else
    return true;
#endif
}

} // namespace

std::variant<CommandLine, CommandLine::EarlyEnd> CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    describeOptions(parser);
    // QCommandLineParser::parse() reports a failure where process() would end the program. The
    // checks run in order of precedence: an unknown option beats --help, --help beats --version,
    // and both beat a stray argument.
    if (!parser.parse(arguments))
        return EarlyEnd{Ending::UnknownOption, parser.errorText()};
    if (parser.isSet(QStringLiteral("help")))
        return EarlyEnd{Ending::Help, {}};
    if (parser.isSet(QStringLiteral("version")))
        return EarlyEnd{Ending::Version, {}};
    if (!parser.positionalArguments().isEmpty())
        return EarlyEnd{Ending::Unusable, QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first())};

    CommandLine line;
    line.configFile =
        parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config")) : data::Settings::defaultFilePath();
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        const int value = parser.value(QStringLiteral("port")).toInt(&ok);
        // The range check must come before the cast to 16 bits: 70000 would otherwise turn into
        // port 4464. Text that is not a number leaves `ok` false. Without the flag `port` stays
        // unset, which loadSettings() relies on.
        if (!ok || value < 1 || value > 65535)
            return EarlyEnd{Ending::Unusable, QStringLiteral("--port takes a port number from 1 to 65535")};
        line.port = static_cast<quint16>(value);
    }
    line.headless = parser.isSet(QStringLiteral("headless"));
    line.verbose = parser.isSet(QStringLiteral("verbose"));
    line.info = parser.isSet(QStringLiteral("info"));
    return line;
}

// Text the user asked for goes to standard output with code 0; complaints go to standard error
// with code 2. The help text is added just for an unknown option.
int CommandLine::end(const EarlyEnd &early)
{
    switch (early.ending) {
    case Ending::Help:
        std::printf("%s", qPrintable(helpText()));
        return 0;
    case Ending::Version:
        std::printf("comanda-server %s\n", COMANDA_VERSION);
        return 0;
    case Ending::UnknownOption:
        std::fprintf(stderr, "%s\n%s", qPrintable(early.problem), qPrintable(helpText()));
        return 2;
    // Leaves the switch for the shared ending below, which prints the problem alone.
    case Ending::Unusable:
        break;
    }
    std::fprintf(stderr, "%s\n", qPrintable(early.problem));
    return 2;
}

bool CommandLine::wantsWindow() const
{
    // The display is checked last, so --headless and --info rule out the window whatever the
    // environment says.
    return !headless && !info && displayAvailable();
}

data::Settings CommandLine::loadSettings() const
{
    data::Settings settings = data::Settings::load(configFile);
    // Only a port given on the command line replaces the file's value.
    if (port)
        settings.server.port = *port;
    return settings;
}

} // namespace comanda::app
