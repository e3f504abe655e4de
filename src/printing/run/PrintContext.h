#pragma once

#include "printing/driver/PauseClock.h"
#include "printing/run/PrintCoordinator.h"
#include "printing/run/PrintingSettings.h"

#include <QString>

namespace comanda::data {
class DatabaseConnection;
}

namespace comanda::printing {

class PosPrinter;

// What a print run of a session's module works with: the session's
// database connection and printer driver, this computer's name (which
// selects its printer stations), the installation's printing settings, the
// server-wide coordinator and the clock of the run's own waits (the driver
// has its own for cuts and drawer pulses).
struct PrintContext {
    data::DatabaseConnection &connection;
    PosPrinter &printer;
    QString computerName;
    const PrintingSettings &settings;
    PrintCoordinator &coordinator;
    PauseClock &clock;
};

} // namespace comanda::printing
