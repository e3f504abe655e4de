#include "printing/check/CheckPrinting.h"

#include "data/Query.h"
#include "printing/check/CheckRun.h"

#include <QDateTime>

namespace comanda::printing {

QString ImprimeMesa(const PrintContext &context, const ImprimeMesaArgs &args, const std::optional<CheckRequest> &ownRequest)
{
    // One check run of this server at a time reads and clears the requests.
    const auto mailbox = context.coordinator.checkRequests();
    const CheckDocument check = composeCheck(context, args, ownRequest, QDateTime::currentDateTime());
    outputCheck(context, check);
    // Every pending request ends here, also those this run did not read.
    data::Query(context.connection, CheckSql::DeleteRequestsSql).execute();
    return QString();
}

} // namespace comanda::printing
