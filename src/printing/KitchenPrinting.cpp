/*
 * Refuses every kitchen print by throwing Error, without using either argument.
 */
#include "printing/KitchenPrinting.h"

#include "common/Error.h"

namespace comanda::printing {

void Imprime(const PrintContext &, std::optional<int>)
{
    throw Error(QStringLiteral("Kitchen printing is not available in this build"));
}

} // namespace comanda::printing
