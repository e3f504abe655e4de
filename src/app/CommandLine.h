#pragma once

#include "data/Settings.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace comanda::app {

// The server's command line: --config FILE, --port N, --headless, --verbose,
// --info, --help, --version. It is parsed once, before the application
// object exists, since it decides which one main() creates; flags override
// the settings file.
struct CommandLine {
    QString configFile; // --config, else Settings::defaultFilePath()
    std::optional<quint16> port; // --port: overrides [server] port
    bool headless = false; // --headless: no window
    bool verbose = false;
    bool info = false; // print the installation's facts (ServiceInfo.h) and exit

    // What ends the process at once: help or version asked for, an option
    // it does not know (shown with the help) or a value it cannot use
    // (exit code 2 for both).
    enum class Ending { Help, Version, UnknownOption, Unusable };
    struct EarlyEnd {
        Ending ending;
        QString problem; // what is wrong, for the last two
    };

    // Parses the arguments (the first is the program). Needs no
    // application object and prints nothing.
    static std::variant<CommandLine, EarlyEnd> parse(const QStringList &arguments);

    // Prints what the early end shows (help, version, the problem and the
    // help) and returns the process's exit code.
    static int end(const EarlyEnd &early);

    // Whether the process runs with its window: not --headless nor --info,
    // and only where a display is available (DISPLAY or WAYLAND_DISPLAY
    // set, or a Qt platform named in QT_QPA_PLATFORM).
    bool wantsWindow() const;

    // The settings file with the flags applied. Raises comanda::Error for a
    // file whose values cannot be used.
    data::Settings loadSettings() const;
};

} // namespace comanda::app
