#include "server/ModuleConfig.h"

#include "data/Settings.h"

namespace comanda::server {

ModuleConfig ModuleConfig::fromSettings(const data::Settings &settings)
{
    ModuleConfig config;
    config.database = settings.database;
    config.computerName = settings.computerName;
    config.printing.codePage = settings.codePage;
    config.printing.drawerPort = settings.drawerPort;
    config.printing.reportFolder = settings.reportFolder;
    config.printing.kitchenOutput = settings.kitchenOutput;
    config.printing.tagsInFreeText = settings.tagsInFreeText;
    return config;
}

} // namespace comanda::server
