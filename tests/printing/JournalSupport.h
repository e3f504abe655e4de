#pragma once

#include "printing/run/PrintJournal.h"
#include "support/TestDatabase.h"

#include <memory>

namespace comanda::printing::test {

// The print journal of a test database, made beside it at its first use.
inline std::shared_ptr<PrintJournal> journalBeside(const comanda::test::TestDatabase &db)
{
    return std::make_shared<PrintJournal>(data::DatabaseSettings{
        PrintJournal::defaultLocation(db.path()), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()});
}

// Forgets every ticket the journal holds: a test that deletes order rows
// and inserts them again with the same IDs places new orders.
inline void forgetTickets(PrintJournal &journal)
{
    journal.forgetBefore(QDateTime::currentDateTime().addDays(1));
}

} // namespace comanda::printing::test
