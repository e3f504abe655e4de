#pragma once

#include "printing/run/PrintContext.h"

#include <QString>
#include <optional>

namespace comanda::printing {

// The arguments of a table check request as the remote method takes them.
struct ImprimeMesaArgs {
    QString Pedido; // table number
    QString Tipo; // "2": the table check; otherwise the DAV variant
    QString NomeArq;
    int Pessoas = 1;
    double Desc = 0;
    bool Resumo = true;
    double Adiconal = 0;
};

// A check request row as a tablet filed it through dspResumo.
struct CheckRequest {
    QString mesa; // MESA, digits
    int pessoas = 0; // PESSOAS
    double desconto = 0; // DESCONTO
    double adicional = 0; // ADICIONAL
    QString desconsidera; // DESCONSIDERA
};

// One table check run: prints the check of a table on this computer's
// cashier station (or through a report template) and removes the requests
// it answers. `ownRequest` is the request the calling session has just
// filed (dspResumo): the run takes that table's requests and prints from
// the session's values; when another run (of this order server or another)
// has taken them meanwhile, that run prints the check and this one prints
// nothing. Without it (a direct call of ImprimeMesa) the first pending
// request wins over the arguments and every pending request is removed.
// The requests are taken before the check goes out and removed for good
// once it is out: a failure leaves them pending. Returns the empty text.
// Failures raise comanda::Error with the text the tablet receives
// (TableBusyError when another run holds the requests past the lock
// timeout).
QString ImprimeMesa(const PrintContext &context, const ImprimeMesaArgs &args,
                    const std::optional<CheckRequest> &ownRequest = std::nullopt);

} // namespace comanda::printing
