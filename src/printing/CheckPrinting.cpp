/*
 * Refuses every table check by throwing Error, so a caller never receives a string from
 * ImprimeMesa.
 */
#include "printing/CheckPrinting.h"

#include "common/Error.h"

namespace comanda::printing {

QString ImprimeMesa(const PrintContext &, const ImprimeMesaArgs &, const std::optional<CheckRequest> &)
{
    throw Error(QStringLiteral("Table check printing is not available in this build"));
}

} // namespace comanda::printing
