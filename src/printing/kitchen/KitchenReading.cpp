/*
 * Reads what a kitchen run needs from the database and marks rows as printed. Statements are
 * described as a Call of SQL, parameter specs and values, and go through bound, which joins the
 * held transaction if there is one and writes the trace. A row is pending while STATUS is 'A' and
 * SEL is 'S'; markPrinted sets SEL to 'N', which takes it out of the pending queries. The item
 * queries return first-level rows, and pendingItems looks up each pizza's second half. With a
 * hold, holdPending comes first, and markPrinted commits and takes the hold again.
 */
#include "printing/kitchen/KitchenReading.h"

#include "data/FieldText.h"
#include "data/Query.h"
#include "methods/Formatting.h"
#include "printing/run/FeedLines.h"
#include "printing/run/TableHold.h"

namespace comanda::printing::kitchen {

namespace {

using data::ParamSpec;

const QString ParametersSql = QStringLiteral("SELECT DIVGRUPO,SALTO1,CORTE FROM TBPARAMETROS");
const QString RequestSql = QStringLiteral("SELECT mesa FROM tbimprime");
const QString CompanySql = QStringLiteral("SELECT RAZAO FROM TBEMPRESA");
// Ordering by CAMINHO puts the stations of one printer path next to each other, so a path's groups
// can be finished before the next path begins.
const QString RoutedStationsSql =
    QStringLiteral("SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='NAO' AND COMPUTADOR=:p1 ORDER BY CAMINHO");
const QString SingleStationSql =
    QStringLiteral("SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='NAO' AND COMPUTADOR=:p1");
const QString GroupSql = QStringLiteral("SELECT ID FROM TBGRUPOS WHERE DESCRICAO=:p1");
// The IDPIZZA condition keeps second halves out: they are printed beneath their first half and
// would otherwise appear twice.
const QString RoutedItemsSql =
    QStringLiteral("SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
                   "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
                   "D.CODGRUPO=:p2 AND D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND ((IDPIZZA is null) or (IDPIZZA=0))");
const QString SingleItemsSql =
    QStringLiteral("SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
                   "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
                   "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND ((IDPIZZA is null) or (IDPIZZA=0))");
const QString AdditionsSql =
    QStringLiteral("SELECT P.DESCRICAO FROM TBADICIONAIS AS A INNER JOIN TBPRODUTO AS P ON P.CODIGO=A.CODIGO WHERE A.IDITEM=:p1 "
                   "AND A.TIPO=:p2");
const QString MarkRowSql = QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='N' WHERE ID=:p1");
// This lookup wants the second half in the station's own group; the reduced one below accepts it
// from any group of the table.
const QString RoutedNormalHalfSql =
    QStringLiteral("SELECT D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,D.ID_VENDEDOR FROM "
                   "TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE D.CODGRUPO=:p2 AND "
                   "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString RoutedReducedHalfSql =
    QStringLiteral("SELECT D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,D.ID_VENDEDOR FROM "
                   "TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE D.MESA=:p1 AND "
                   "D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString SingleHalfSql =
    QStringLiteral("SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
                   "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
                   "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString MarkHalvesSql = QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='N' WHERE IDPIZZA=:p1");
// The rows of a table still waiting for a printer path after a failure:
// those of the groups this computer's stations on the path print (routed
// mode), every pending row of the table (single-ticket mode).
const QString RoutedWaitingSql =
    QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE D WHERE D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND D.CODGRUPO IN "
                   "(SELECT G.ID FROM TBGRUPOS G INNER JOIN TBTODOCAIXA T ON T.GRUPO=G.DESCRICAO WHERE T.IMPRIME='1' AND "
                   "T.PCCAIXA='NAO' AND T.COMPUTADOR=:p3 AND UPPER(T.CAMINHO)=UPPER(:p2))");
// IDPIZZA is not looked at, so second halves count too: a half-and-half pizza with both halves
// pending gives 2.
const QString SingleWaitingSql =
    QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE MESA=:p1 AND STATUS='A' AND SEL='S'");

// The rows a kitchen run of a table may print, locked for it.
const QString HoldPendingSql =
    QStringLiteral("SELECT ID FROM TBCOMANDA_DETALHE WHERE MESA=:p1 AND STATUS='A' AND SEL='S' WITH LOCK");

const QString PendingTablesSql =
    QStringLiteral("SELECT DISTINCT MESA FROM TBCOMANDA_DETALHE WHERE STATUS='A' AND SEL='S' ORDER BY MESA");
const QString PendingAgesSql =
    QStringLiteral("SELECT ID,DATA,HORA FROM TBCOMANDA_DETALHE WHERE MESA=:p1 AND STATUS='A' AND SEL='S'");

// The rows asked of currentRows() in one statement at most.
constexpr qsizetype RowsPerQuery = 200;

// One placeholder comes as integer or text, depending on the column it is compared with: P1 is a
// table or row number in some statements and a computer or group name in others.
const ParamSpec P1Int = ParamSpec::integer(QStringLiteral("P1"));
const ParamSpec P2Int = ParamSpec::integer(QStringLiteral("P2"));
const ParamSpec P3Int = ParamSpec::integer(QStringLiteral("P3"));
const ParamSpec P1Text = ParamSpec::text(QStringLiteral("P1"), 0);
const ParamSpec P2Text = ParamSpec::text(QStringLiteral("P2"), 0);
const ParamSpec P3Text = ParamSpec::text(QStringLiteral("P3"), 0);

QString text(const data::Row &row, const QString &column)
{
    return data::fieldText(row.value(column));
}

// DATA and HORA ("20:05" or "20:05:33") as one time; invalid when either is missing.
QDateTime orderedAt(const QVariant &date, const QString &hora)
{
    // The format has to match the whole text, so "20:05" fails here and is read by the shorter
    // format below.
    QTime time = QTime::fromString(hora.trimmed(), QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(hora.trimmed(), QStringLiteral("H:mm"));
    if (!date.toDate().isValid() || !time.isValid())
        return {};
    return QDateTime(date.toDate(), time);
}

} // namespace

// The reader keeps the trace pointer, so the list must outlive it; null turns tracing off.
KitchenReader::KitchenReader(data::DatabaseConnection &connection, QList<ExecutedStatement> *trace)
    : connection_(connection), trace_(trace)
{
}

// A query of `call` with its values bound, traced.
std::unique_ptr<data::Query> KitchenReader::bound(const Call &call)
{
    // Specs and values are paired by position, so a Call needs at least as many values as specs,
    // in the same order. The order need not follow the SQL, because each value is bound by its
    // spec's name.
    auto query = std::make_unique<data::Query>(connection_, call.sql, call.specs);
    // Under a hold, reads and updates must run in the transaction that owns the row locks; outside
    // it, an update would meet those locks.
    if (hold_ && hold_->isHeld())
        query->runIn(hold_->transaction());
    for (qsizetype i = 0; i < call.specs.size(); ++i)
        query->setParam(call.specs.at(i).name, call.values.at(i));
    // Recorded before the caller runs the query, so a statement that then fails is in the trace as
    // well.
    if (trace_)
        trace_->append({query->text().original(), query->paramValues()});
    return query;
}

// Reads the whole result before returning, so the query is gone by the time a caller loops over
// the rows and starts further lookups, as pendingItems does.
QList<data::Row> KitchenReader::rows(const Call &call)
{
    const std::unique_ptr<data::Query> query = bound(call);
    query->open();
    QList<data::Row> result;
    while (query->next())
        result << query->row();
    return result;
}

void KitchenReader::execute(const Call &call)
{
    bound(call)->execute();
}

QString KitchenReader::firstText(const QString &sql)
{
    // Takes the first column of the first row; an empty table gives an empty string.
    const QList<data::Row> found = rows({sql, {}, {}});
    return found.isEmpty() ? QString() : data::fieldText(found.first().value(0));
}

// Keeps a pointer to `hold`, which must therefore live as long as this reader runs statements. The
// table number is stored because takePending needs it again after each commit.
void KitchenReader::holdPending(TableHold &hold, int mesa)
{
    hold_ = &hold;
    heldMesa_ = mesa;
    takePending();
}

void KitchenReader::takePending()
{
    // The set is cleared inside the callback, so each call of it starts empty and the set matches
    // what that call locked.
    hold_->take([&](const auto &) {
        held_.clear();
        for (const data::Row &r : rows({HoldPendingSql, {P1Int}, {heldMesa_}}))
            held_.insert(r.value(0).toInt());
    });
}

KitchenParameters KitchenReader::parameters()
{
    KitchenParameters result;
    const QList<data::Row> found = rows({ParametersSql, {}, {}});
    // Without a parameter row the defaults stand: one ticket for all rows, a cut per ticket and
    // "0" feed lines.
    if (found.isEmpty())
        return result;
    const data::Row &row = found.first();
    // Only the exact text "SIM" switches a mode on; an empty field or other spelling leaves the
    // default behaviour.
    result.routing = text(row, QStringLiteral("DIVGRUPO")) == QLatin1String("SIM") ? Routing::ByGroup : Routing::Single;
    result.cut = text(row, QStringLiteral("CORTE")) == QLatin1String("SIM") ? CutMode::OncePerPath : CutMode::PerTicket;
    result.salto = text(row, QStringLiteral("SALTO1"));
    if (result.salto.isEmpty())
        result.salto = QStringLiteral("0");
    // Comes after the default is filled in, so an empty SALTO1 is passed on as "0".
    noteFeedLineCount(result.salto);
    return result;
}

QString KitchenReader::requestedTable()
{
    return firstText(RequestSql);
}

QString KitchenReader::company()
{
    return firstText(CompanySql);
}

QList<PrinterStation> KitchenReader::routedStations(const QString &computer)
{
    QList<PrinterStation> result;
    for (const data::Row &r : rows({RoutedStationsSql, {P1Text}, {computer}}))
        result << printerStation(r);
    return result;
}

// The query has no ordering, so with several matching stations the first one the database returns
// is used. With none, the caller gets a default station and has to check its path.
PrinterStation KitchenReader::singleStation(const QString &computer)
{
    const QList<data::Row> found = rows({SingleStationSql, {P1Text}, {computer}});
    return found.isEmpty() ? PrinterStation{} : printerStation(found.first());
}

// Returns 0 when no group has this name.
int KitchenReader::groupId(const QString &name)
{
    const QList<data::Row> found = rows({GroupSql, {P1Text}, {name}});
    return found.isEmpty() ? 0 : found.first().value(0).toInt();
}

QList<PendingItem> KitchenReader::routedItems(int mesa, int grupo, Layout layout)
{
    // The normal lookup is limited to the group and the reduced one to the table, so they take
    // different parameters. Both lack P3, the pizza's ID, which pendingItems adds.
    const Call halves = layout == Layout::Normal ? Call{RoutedNormalHalfSql, {P1Int, P2Int}, {mesa, grupo}}
                                                 : Call{RoutedReducedHalfSql, {P1Int}, {mesa}};
    return pendingItems({RoutedItemsSql, {P2Int, P1Int}, {grupo, mesa}}, halves);
}

QList<PendingItem> KitchenReader::singleItems(int mesa)
{
    return pendingItems({SingleItemsSql, {P1Int}, {mesa}}, {SingleHalfSql, {P1Int}, {mesa}});
}

QList<PendingItem> KitchenReader::pendingItems(const Call &items, Call halves)
{
    // The spec is added once for all pizzas, which is why `halves` is taken by value; the matching
    // value differs per pizza.
    halves.specs << P3Int;
    QList<PendingItem> result;
    for (const data::Row &row : rows(items)) {
        PendingItem pending;
        pending.id = row.value(QStringLiteral("ID")).toInt();
        pending.waiter = text(row, QStringLiteral("NOME"));
        pending.quantity = row.value(QStringLiteral("QTDE")).toDouble();
        pending.halfAndHalf = text(row, QStringLiteral("MEIAPIZZA")) == QLatin1String("SIM");
        pending.item = ticketItem(row, pending.halfAndHalf);
        if (pending.halfAndHalf) {
            // A fresh copy per pizza is needed. For table 5 with pizzas 10 and 12, appending to
            // one shared list would give 5, 10, 12, and P3 would still be bound to 10.
            Call lookup = halves;
            lookup.values << pending.id;
            const QList<data::Row> found = rows(lookup);
            // If no half is found, secondHalf stays unset and addItem prints the first half alone.
            if (!found.isEmpty()) {
                pending.secondHalf = ticketItem(found.first(), true);
                pending.secondHalfId = found.first().value(QStringLiteral("ID")).toInt();
                pending.secondHalfQuantity = found.first().value(QStringLiteral("QTDE")).toDouble();
            }
        }
        result << pending;
    }
    return result;
}

// Additions are looked up by the row's own ID, so each half of a pizza gets its own extras and
// removals. A query that feeds this must select ID, QTDE, PRODUTO and DETALHEITEM.
TicketItem KitchenReader::ticketItem(const data::Row &row, bool halfPizza)
{
    const int id = row.value(QStringLiteral("ID")).toInt();
    TicketItem item;
    item.quantity = methods::decimalText(row.value(QStringLiteral("QTDE")).toDouble());
    item.product = text(row, QStringLiteral("PRODUTO"));
    item.detail = text(row, QStringLiteral("DETALHEITEM"));
    item.extras = additions(id, "I");
    item.removals = additions(id, "E");
    item.halfPizza = halfPizza;
    return item;
}

// The inner join drops an addition whose code has no product row, since there is no description to
// print.
QStringList KitchenReader::additions(int id, const char *tipo)
{
    QStringList result;
    for (const data::Row &r : rows({AdditionsSql, {P1Int, P2Text}, {id, QLatin1String(tipo)}}))
        result << data::fieldText(r.value(0));
    return result;
}

QList<int> KitchenReader::pendingTables()
{
    QList<int> result;
    for (const data::Row &r : rows({PendingTablesSql, {}, {}})) {
        // Skipped because toInt would turn an invalid value into table 0.
        if (r.value(0).isValid())
            result << r.value(0).toInt();
    }
    return result;
}

// A row without a usable date or time is still returned, with an invalid time, so an empty result
// does mean that nothing is pending.
QList<KitchenReader::PendingAge> KitchenReader::pendingAges(int mesa)
{
    QList<PendingAge> result;
    for (const data::Row &r : rows({PendingAgesSql, {P1Int}, {mesa}}))
        result << PendingAge{r.value(0).toInt(), orderedAt(r.value(1), data::fieldText(r.value(2)))};
    return result;
}

// At most one path in single mode. In routed mode, stations sharing a path give one entry, in the
// spelling of the first.
QStringList KitchenReader::kitchenPaths(Routing routing, const QString &computer)
{
    QStringList paths;
    if (routing == Routing::Single) {
        const QString path = singleStation(computer).caminho;
        if (!path.isEmpty())
            paths << path;
        return paths;
    }
    for (const PrinterStation &station : routedStations(computer)) {
        // Case is ignored here, in line with KitchenDelivery, which keys its failures by the
        // upper-case path.
        if (!paths.contains(station.caminho, Qt::CaseInsensitive))
            paths << station.caminho;
    }
    return paths;
}

// First-level rows are marked by their ID, second halves by the ID of their pizza. The parameter
// `rows` hides the method of that name within this body.
void KitchenReader::markPrinted(const QList<int> &rows, const QList<int> &pizzas)
{
    for (int id : rows)
        execute({MarkRowSql, {P1Int}, {id}});
    for (int id : pizzas)
        execute({MarkHalvesSql, {P1Int}, {id}});
    if (hold_ && hold_->isHeld()) {
        // Marked for good at once: a stop now does not print them again.
        hold_->commit();
        // The commit ends the transaction and its locks with it, so the rows still pending are
        // locked anew; those just marked no longer match the query.
        takePending();
    }
}

// Asks in batches: 450 IDs make statements of 200, 200 and 50. An ID that no longer exists is
// missing from the result, and an empty list runs no statement.
QHash<int, KitchenReader::CurrentRow> KitchenReader::currentRows(const QList<int> &ids)
{
    QHash<int, CurrentRow> current;
    for (qsizetype from = 0; from < ids.size(); from += RowsPerQuery) {
        QStringList numbers;
        for (int id : ids.mid(from, RowsPerQuery))
            numbers << QString::number(id);
        const QString sql = QStringLiteral("SELECT ID,MESA,QTDE,MEIAPIZZA,IDPIZZA,STATUS FROM TBCOMANDA_DETALHE WHERE ID IN (%1)")
                                .arg(numbers.join(QLatin1Char(',')));
        for (const data::Row &r : rows({sql, {}, {}})) {
            // Any value other than "SIM" becomes "NAO", the same two words addItem stores for a
            // first-level row.
            const bool half = text(r, QStringLiteral("MEIAPIZZA")) == QStringLiteral("SIM");
            current.insert(r.value(0).toInt(),
                           CurrentRow{r.value(1).toInt(), r.value(2).toDouble(),
                                      half ? QStringLiteral("SIM") : QStringLiteral("NAO"), r.value(4).toInt(),
                                      text(r, QStringLiteral("STATUS")) == QStringLiteral("A")});
        }
    }
    return current;
}

// In single mode `path` and `computer` play no part: the one ticket holds all rows, so the whole
// table is waiting.
int KitchenReader::waitingRows(Routing routing, int mesa, const QString &path, const QString &computer)
{
    const QList<data::Row> found = routing == Routing::ByGroup
        ? rows({RoutedWaitingSql, {P1Int, P2Text, P3Text}, {mesa, path, computer}})
        : rows({SingleWaitingSql, {P1Int}, {mesa}});
    return found.isEmpty() ? 0 : found.first().value(0).toInt();
}

} // namespace comanda::printing::kitchen
