/*
 * Starts a kitchen run stamped with the current time, either directly or only after checking that
 * the table has pending rows.
 */
#include "printing/kitchen/KitchenPrinting.h"

#include "printing/kitchen/KitchenReading.h"
#include "printing/kitchen/KitchenRun.h"

#include <QDateTime>

namespace comanda::printing {

void Imprime(const PrintContext &context, std::optional<int> mesa)
{
    runKitchenOrders(context, mesa, QDateTime::currentDateTime());
}

bool ImprimePendentes(const PrintContext &context, int mesa)
{
    // The null trace means this check records no statements.
    if (kitchen::KitchenReader(context.connection, nullptr).pendingAges(mesa).isEmpty())
        return false;
    runKitchenOrders(context, mesa, QDateTime::currentDateTime());
    return true;
}

} // namespace comanda::printing
