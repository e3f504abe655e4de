#pragma once

#include "data/Settings.h"

#include <QStringList>
#include <variant>

namespace comanda::app {

// The server's command line: --config FILE, --port N, --headless, --verbose,
// --info, --help, --version. Flags override the settings file.
struct CommandLine {
    data::Settings settings;
    bool verbose = false;
    bool info = false;   // print the installation's facts (ServiceInfo.h) and exit

    // Parses the arguments and loads the settings file. Prints help or
    // version and returns an exit code when the process is to end at once.
    static std::variant<CommandLine, int> parse(const QStringList &arguments);
};

} // namespace comanda::app
