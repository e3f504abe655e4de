#pragma once

#include "data/DatabaseConnection.h"
#include "printing/driver/PauseClock.h"
#include "printing/run/PrintCoordinator.h"
#include "printing/run/PrintingSettings.h"
#include "server/AccessGuard.h"
#include "server/SessionRegistry.h"

#include <QString>
#include <memory>

namespace comanda::data {
struct Settings;
}

namespace comanda::server {

// What a session's remote method module needs from the server's settings,
// and what all sessions of the server share (copies of a configuration
// share them): the printing coordinator, the register of the sessions
// connected and the wrong keys counted per address.
struct ModuleConfig {
    data::DatabaseSettings database;
    QString computerName; // overrides the host name; empty: the host name
    printing::PrintingSettings printing;
    std::shared_ptr<printing::PrintCoordinator> coordinator = std::make_shared<printing::PrintCoordinator>();
    std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
    std::shared_ptr<AccessGuard> access = std::make_shared<AccessGuard>();
    // The waits of the print runs and of their printer drivers; the real
    // clock except in benchmarks and tests that count pauses.
    printing::PauseClock *clock = &printing::PauseClock::system();

    // The configuration of the server's settings file.
    static ModuleConfig fromSettings(const data::Settings &settings);
};

} // namespace comanda::server
