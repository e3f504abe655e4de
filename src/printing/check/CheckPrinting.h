#pragma once

#include "printing/run/PrintContext.h"

#include <QString>
#include <optional>

namespace comanda::printing {

// The arguments of a table check request as the remote method takes them.
struct ImprimeMesaArgs {
    QString Pedido;       // table number
    QString Tipo;         // "2": the table check; otherwise the DAV variant
    QString NomeArq;
    int Pessoas = 1;
    double Desc = 0;
    bool Resumo = true;
    double Adiconal = 0;
};

// A check request row as a tablet filed it through dspResumo.
struct CheckRequest {
    QString mesa;          // MESA, digits
    int pessoas = 0;       // PESSOAS
    double desconto = 0;   // DESCONTO
    double adicional = 0;  // ADICIONAL
    QString desconsidera;  // DESCONSIDERA
};

// One table check run: prints the check of a table on this computer's
// cashier station (or through a report template) and then deletes the
// pending check requests. `ownRequest` is the request the calling session
// has just filed (dspResumo); without it the first pending request wins
// over the arguments (a direct call of ImprimeMesa). Returns the empty
// text. Failures raise comanda::Error with the text the tablet receives.
QString ImprimeMesa(const PrintContext &context, const ImprimeMesaArgs &args,
                    const std::optional<CheckRequest> &ownRequest = std::nullopt);

} // namespace comanda::printing
