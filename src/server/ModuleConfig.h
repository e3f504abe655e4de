#pragma once

#include "data/DatabaseConnection.h"

#include <QString>

namespace comanda::server {

// What a session's remote method module needs from the server's settings.
struct ModuleConfig {
    data::DatabaseSettings database;
    QString computerName;        // overrides the host name; empty: the host name
};

} // namespace comanda::server
