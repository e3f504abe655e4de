#include "printing/check/CheckPrinting.h"

#include "data/Query.h"
#include "printing/check/CheckRun.h"
#include "printing/run/TableHold.h"

#include <QDateTime>

namespace comanda::printing {

namespace {

// Takes the requests a check run answers by deleting them in `hold`: the
// table's own (`mesa`), or every pending one. Returns how many it took.
int takeRequests(data::DatabaseConnection &connection, TableHold &hold, const std::optional<QString> &mesa)
{
    int taken = 0;
    hold.take([&](const std::shared_ptr<data::Transaction> &transaction) {
        data::Query query(connection, mesa ? CheckSql::DeleteTableRequestsSql : CheckSql::DeleteRequestsSql,
                          {data::ParamSpec::text(QStringLiteral("P1"), 5)});
        query.runIn(transaction);
        if (mesa)
            query.setParam(QStringLiteral("P1"), *mesa);
        taken = query.execute();
    });
    return taken;
}

} // namespace

QString ImprimeMesa(const PrintContext &context, const ImprimeMesaArgs &args, const std::optional<CheckRequest> &ownRequest)
{
    // One check run of this server at a time reads and takes the requests;
    // a run of another order server waits for the requests this one holds
    // until its check is out, and then finds them gone.
    const auto mailbox = context.coordinator.checkRequests();
    if (ownRequest) {
        TableHold hold(context.connection, ownRequest->mesa);
        if (takeRequests(context.connection, hold, ownRequest->mesa) == 0)
            return QString(); // another run has just printed this table's check
        outputCheck(context, composeCheck(context, args, ownRequest, QDateTime::currentDateTime()));
        hold.commit();
        return QString();
    }
    const CheckDocument check = composeCheck(context, args, ownRequest, QDateTime::currentDateTime());
    // Every pending request ends here, also those this run did not read.
    TableHold hold(context.connection, check.Pedido);
    takeRequests(context.connection, hold, std::nullopt);
    outputCheck(context, check);
    hold.commit();
    return QString();
}

} // namespace comanda::printing
