#pragma once

#include "data/Settings.h"

#include <QString>

namespace comanda::app {

// What `comanda-server --info` prints for an installer: the settings file,
// the port, where the access key is (or will be created), the state folder,
// the database, and the next steps (the settings that name the sales
// system's database, this computer's name in the printer stations, the
// printers). Reads nothing but the settings: no key is created or shown.
QString serviceInfo(const data::Settings &settings);

} // namespace comanda::app
