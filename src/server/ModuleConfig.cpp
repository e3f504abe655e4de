/*
 * Builds the configuration shared by a server's sessions from its settings, with a print
 * coordinator that works on a journal database.
 */
#include "server/ModuleConfig.h"

#include "common/Error.h"
#include "data/Settings.h"
#include "printing/run/PrintJournal.h"

namespace comanda::server {

namespace {

// The print journal the settings name, or the one beside the sales database.
std::shared_ptr<printing::PrintJournal> journalFor(const data::Settings &settings)
{
    // Starts as a copy of the sales database's settings, so the journal is reached with the same
    // connection values apart from the database name.
    data::DatabaseSettings journal = settings.database;
    journal.database = settings.printing.journal.isEmpty() ? printing::PrintJournal::defaultLocation(settings.database.database)
                                                           : settings.printing.journal;
    if (journal.database.isEmpty())
        throw Error(QStringLiteral("Setting printing/journal must name the print journal's database: the sales "
                                   "database %1 is named without a folder to put it beside")
                        .arg(settings.database.database));
    return std::make_shared<printing::PrintJournal>(journal);
}

} // namespace

ModuleConfig ModuleConfig::fromSettings(const data::Settings &settings)
{
    ModuleConfig config;
    config.database = settings.database;
    config.computerName = settings.server.computerName;
    config.printing = settings.printing;
    // Replaces the coordinator made by the member's initializer; sessions, access and clock keep
    // their defaults. journalFor() may throw, and then no configuration is returned.
    config.coordinator = std::make_shared<printing::PrintCoordinator>(journalFor(settings));
    return config;
}

} // namespace comanda::server
