#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of comanda-client: its options, the settings file they
// fall back on, and its exit codes.
namespace comanda::client {

// Exit codes: the command did its work; the call (or the local work) failed;
// the command line cannot be used.
enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

// A command line that cannot be used; main() prints it and exits with ExitUsage.
struct UsageError {
    QString message;
};

struct ClientCommandLine {
    QStringList command; // the command and its arguments
    QString host;
    quint16 port = 211;
    QString key;
    // Where the key came from, or that none was found, shown after "Access
    // denied": "(key from --key)", "(key from FILE)" (the settings file or
    // the server's key file in its state folder), "(no key: ...)".
    QString keyOrigin;
    int codePage = 852; // for testpage
    bool json = false;

    // Parses the arguments (argv as QCoreApplication::arguments() gives them).
    // --help and --version are printed here and give std::nullopt. Raises
    // UsageError for an option it does not know, a port that is not a number
    // from 1 to 65535, a --config file that does not exist, or no command.
    static std::optional<ClientCommandLine> parse(const QStringList &arguments);
};

} // namespace comanda::client
