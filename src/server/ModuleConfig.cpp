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
    config.printing.kitchenOutput =
        settings.kitchenOutput == QLatin1String("report") ? printing::KitchenOutput::Report : printing::KitchenOutput::Text;
    config.printing.tagsInFreeText = settings.tagsInFreeText;
    config.printing.confirmPrinting = settings.confirmPrinting;
    config.printing.statusTimeout = std::chrono::milliseconds(settings.statusTimeoutMs);
    config.printing.confirmTimeout = std::chrono::milliseconds(settings.confirmTimeoutMs);
    config.printing.backupPrinters = settings.backupPrinters;
    return config;
}

} // namespace comanda::server
