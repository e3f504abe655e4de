#pragma once

#include "printing/kitchen/KitchenReading.h"
#include "printing/run/PrintContext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

namespace comanda::printing {

// One kitchen print run for one table, as Imprime runs it (KitchenPrinting.h),
// with the date and time the tickets show given by the caller. It reads
// (KitchenReading.h), composes (KitchenComposing.h) and delivers
// (KitchenDelivery.h) each ticket.
//
// The run reads the printing parameters (TBPARAMETROS), the table (`mesa`,
// or the first row of tbimprime when it is empty), the company and the
// production stations of this computer (TBTODOCAIXA), then prints either
// one ticket per station with the pending rows of the station's product
// group (DIVGRUPO "SIM", routed mode) or one ticket with every pending row
// (single-ticket mode). Tickets go to the station's POS printer as tagged
// text, or, when the settings ask for "report" output, as a print record
// (QTDE, DESCRICAO with the half-and-half marking, extras and removals,
// MARCA) through the templates FrOrdemCozinha.fr3 (routed)
// and FrOrdemCozinhaS.fr3 (single) on the spooler printer the station's
// path names; a routed report is followed by the drawer's cut line
// (AbreGaveta) and a 5 s wait on the context's clock.
//
// - A row is marked printed (SEL "N") once its ticket has reached the
//   printer, confirmed by the printer when it can answer (DocumentDelivery.h);
//   the rows of a ticket that did not reach it stay pending, the table
//   waits for that printer in the coordinator's kitchen backlog (the retry
//   service prints it again) and on its status board, while tickets printed
//   earlier in the run stay marked. A ticket whose earlier attempt may have
//   reached the paper opens with the reprint block.
// - A printer path that fails is reported on the status board; its ticket
//   goes to the backup printer the settings name for the path, when there
//   is one, opened by lines naming the printer it was meant for, and its
//   rows are marked (the retry service then watches the failing printer).
//   The run goes on with the other printer paths and then raises the first
//   path's failure.
// - A tablet's run does not try a printer the status board shows failing,
//   nor wait for its turn: the path fails at once with the printer's last
//   error (its ticket going to the backup printer, or its table to the
//   retries). A run that waited for the printer's turn and finds it failing
//   by then does the same. Only the retry service tries a failing printer.
// - In the "SIM" cut mode (CORTE) a printer path gets one header for all
//   its groups and one final feed and cut after its last group, when it
//   printed anything in the run; a run that fails after a path printed
//   feeds and cuts that path before the error goes back.
// - The run holds the coordinator's kitchen-run lock from start to end, and
//   the printer lock of a path while it prints there (in the "SIM" cut mode
//   from the path's first ticket to its final cut).
//
// Failures raise comanda::Error ("Operation aborted" as AbortError for a
// station whose group does not exist) and end the run.
//
// `trace`, when given, receives every statement the run executes, in order.
void runKitchenOrders(const PrintContext &context, std::optional<int> mesa, const QDateTime &now,
                      QList<ExecutedStatement> *trace = nullptr);

// The same run for table `mesa` limited to the stations of one printer
// path (compared without regard to case), as the retry service runs it:
// only that path's pending rows print, and a single ticket with nothing
// pending is not printed. It does not wait for the table: false, and
// nothing done, when another run holds it. Rows of `leaveOut` (by ID, with
// their second halves) are left pending: they wait for a request.
bool retryKitchenOrders(const PrintContext &context, int mesa, const QString &path, const QDateTime &now,
                        const QSet<int> &leaveOut = {});

} // namespace comanda::printing
