#pragma once

// What a check run of a session works with, on a fresh test database: the
// session's connection and printer driver (pauses recorded, not slept), the
// printing settings, a coordinator and the print context over them.

#include "data/DatabaseConnection.h"
#include "printing/driver/PosPrinter.h"
#include "printing/run/PrintContext.h"
#include "support/TestDatabase.h"

namespace comanda::printing::test {

// The computer whose cashier station the tests set up.
inline const QString CashierPc = QStringLiteral("CAIXA-PC");

struct SessionPrinting {
    comanda::test::TestDatabase db;
    data::DatabaseConnection connection{
        {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()}};
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
    PrintingSettings settings;
    PrintCoordinator coordinator;
    PrintContext context{connection, printer, CashierPc, settings, coordinator, clock};
};

} // namespace comanda::printing::test
