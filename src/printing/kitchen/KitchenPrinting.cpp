#include "printing/kitchen/KitchenPrinting.h"

#include "printing/kitchen/KitchenRun.h"

#include <QDateTime>

namespace comanda::printing {

void Imprime(const PrintContext &context, std::optional<int> mesa)
{
    runKitchenOrders(context, mesa, QDateTime::currentDateTime());
}

} // namespace comanda::printing
