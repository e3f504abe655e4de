#pragma once

#include "printing/run/PrintContext.h"

#include <optional>

namespace comanda::printing {

// One kitchen print run: prints the pending order rows of one table on the
// production printers of this computer and marks them printed.
//
// `mesa` is the table of the request that the calling session has just
// filed (dsImprime); without it the run prints the table of the first
// pending request the database returns (a direct call of Imprime).
// Failures raise comanda::Error with the text the tablet receives.
void Imprime(const PrintContext &context, std::optional<int> mesa = std::nullopt);

// The kitchen run for table `mesa` on request (print-pending): its pending
// rows print, those the retry service leaves waiting as stale too, each
// ticket marked as a reprint where its rows may be on paper already.
// False, and nothing printed, when the table has no pending row.
bool ImprimePendentes(const PrintContext &context, int mesa);

} // namespace comanda::printing
