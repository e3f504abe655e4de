#pragma once

#include "data/DatabaseConnection.h"
#include "printing/driver/PauseClock.h"
#include "printing/run/PrintCoordinator.h"
#include "printing/run/PrintingSettings.h"

#include <QString>
#include <memory>

namespace comanda::data {
struct Settings;
}

namespace comanda::server {

// What a session's remote method module needs from the server's settings,
// and the printing coordinator that all sessions of the server share
// (copies of a configuration share it).
struct ModuleConfig {
    data::DatabaseSettings database;
    QString computerName;        // overrides the host name; empty: the host name
    printing::PrintingSettings printing;
    std::shared_ptr<printing::PrintCoordinator> coordinator = std::make_shared<printing::PrintCoordinator>();
    // The waits of the print runs and of their printer drivers; the real
    // clock except in benchmarks and tests that count pauses.
    printing::PauseClock *clock = &printing::PauseClock::system();

    // The configuration of the server's settings file.
    static ModuleConfig fromSettings(const data::Settings &settings);
};

} // namespace comanda::server
