#pragma once

#include "data/Settings.h"

#include <QString>

namespace comanda::app {

// The database of a fresh installation. When the settings name no database
// ([database] path) and the default database file does not exist, but its
// folder does (a packaged installation's state folder), an empty database
// with the tables of the schema script is created there with the shipped
// create-database script, so that the server starts on a database of its own
// until the settings name the sales system's. Anything else is left alone.
// The log says what was done, or why it could not be.
void prepareDefaultDatabase(const data::Settings &settings);

// The shipped create-database script: ../share/comanda-server/db beside the
// program when installed, else the source tree's db/ when run from the build
// tree, else /usr/share/comanda-server/db.
QString createDatabaseScript();

} // namespace comanda::app
