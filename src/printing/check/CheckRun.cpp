#include "printing/check/CheckRun.h"

#include "common/Conversions.h"
#include "common/DecimalFormat.h"
#include "common/Error.h"
#include "data/FieldText.h"
#include "data/Query.h"
#include "methods/Formatting.h"
#include "methods/Lookups.h"
#include "printing/check/CheckLayout.h"
#include "printing/check/CheckTotals.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/report/ReportOutput.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/run/FeedLines.h"
#include "printing/run/PlainText.h"

namespace comanda::printing {

using data::ParamSpec;
using data::Query;
using namespace CheckSql;

namespace {

const QString ShortDate = QStringLiteral("dd/MM/yyyy");
const QString CrLf = QStringLiteral("\r\n");

// The request values of one run, as the routine's variables hold them.
struct Request {
    QString Pedido;
    QString Tipo;
    QString NomeArq; // the DAV number of a DAV (docs/check-printing.md)
    int Pessoas = 1;
    double Desc = 0;
    double Adiconal = 0; // the couvert count (the persons of a request row, else the argument)
    bool DesconsideraJuros = false; // the service charge does not apply
};

// A check request row (filed by a tablet) overrides the arguments.
void takeRequestRow(Request &request, const QString &mesa, int pessoas, double desconto, const QString &adicional,
                    const QString &desconsidera)
{
    request.Pedido = mesa;
    request.Tipo = QStringLiteral("2");
    request.Pessoas = pessoas;
    request.Desc = desconto;
    request.Adiconal = adicional == QLatin1String("1") ? pessoas : 0;
    request.DesconsideraJuros = desconsidera != QLatin1String("1");
}

Request readRequest(data::DatabaseConnection &connection, const ImprimeMesaArgs &args,
                    const std::optional<CheckRequest> &ownRequest)
{
    Request request{args.Pedido, args.Tipo, args.NomeArq, args.Pessoas, args.Desc, args.Adiconal, false};
    if (ownRequest) {
        takeRequestRow(request, ownRequest->mesa, ownRequest->pessoas, ownRequest->desconto,
                       data::fieldText(ownRequest->adicional), ownRequest->desconsidera);
        return request;
    }
    Query pending(connection, PendingRequestSql);
    pending.open();
    if (pending.next()) {
        takeRequestRow(request, data::fieldText(pending.field(QStringLiteral("MESA"))),
                       pending.field(QStringLiteral("PESSOAS")).toInt(), pending.field(QStringLiteral("DESCONTO")).toDouble(),
                       data::fieldText(pending.field(QStringLiteral("ADICIONAL"))),
                       data::fieldText(pending.field(QStringLiteral("DESCONSIDERA"))));
    }
    return request;
}

PrinterStation readStation(data::DatabaseConnection &connection, const QString &computerName)
{
    Query query(connection, StationSql, {ParamSpec::text(QStringLiteral("pCOMPUTADOR"), 60)});
    query.setParam(QStringLiteral("pCOMPUTADOR"), computerName);
    query.open();
    return query.next() ? printerStation(query.row()) : PrinterStation{};
}

check::Company readCompany(data::DatabaseConnection &connection)
{
    check::Company company;
    Query query(connection, CompanySql);
    query.open();
    if (query.next()) {
        const auto text = [&](const char *column) { return data::fieldText(query.field(QLatin1String(column))); };
        company.name = text("RAZAO");
        company.taxNumber = methods::FormataCNPJCPF(text("CNPJ"));
        company.phone = methods::FormataTelefone(text("FONE1"));
        company.state = text("ESTADO");
        company.cityLine =
            text("CIDADE") + QStringLiteral("/") + company.state + QStringLiteral(" - ") + methods::FormataCEP(text("CEP"));
    }
    return company;
}

// The printing parameters (the first row of TBPARAMETROS); all empty
// without a row, whose missing feed count then fails the check.
struct Parameters {
    QString salto; // SALTO1, "0" when empty
    QString outputMode; // the first two characters of IMPD
    double serviceChargePercent = 0; // CONSUMACAO
    double couvertPrice = 0; // COUVERART, per person
};

Parameters readParameters(data::DatabaseConnection &connection)
{
    Parameters parameters;
    Query query(connection, ParametersSql);
    query.open();
    if (query.next()) {
        parameters.salto = data::fieldText(query.field(QStringLiteral("SALTO1")));
        if (parameters.salto.isEmpty())
            parameters.salto = QStringLiteral("0");
        noteFeedLineCount(parameters.salto);
        parameters.outputMode = data::fieldText(query.field(QStringLiteral("IMPD"))).left(2);
        parameters.serviceChargePercent = query.field(QStringLiteral("CONSUMACAO")).toDouble();
        parameters.couvertPrice = query.field(QStringLiteral("COUVERART")).toDouble();
    }
    return parameters;
}

// One item row of the table (equal rows summed), as the check shows it and
// as its print record and totals take it.
struct ItemRow {
    check::Item item;
    QString waiter; // NOME
    QVariant date; // DATA
    double quantity = 0; // QTDE
    double unitPrice = 0; // VALOR
    check::RowAmounts amounts;
};

QList<ItemRow> readItems(data::DatabaseConnection &connection, int mesa)
{
    Query query(connection, ItemsSql, {ParamSpec::integer(QStringLiteral("p1"))});
    query.setParam(QStringLiteral("p1"), mesa);
    query.open();
    QList<ItemRow> rows;
    while (query.next()) {
        const auto field = [&](const char *column) { return query.field(QLatin1String(column)); };
        const auto text = [&](const char *column) { return data::fieldText(field(column)); };
        const auto number = [&](const char *column) { return methods::decimalText(field(column).toDouble()); };
        rows << ItemRow{{text("GTIN"), text("PRODUTO"), text("UNIDADE"), number("QTDE"), number("VALOR"), number("TOTAL"),
                         text("DETALHEITEM")},
                        text("NOME"),
                        field("DATA"),
                        field("QTDE").toDouble(),
                        field("VALOR").toDouble(),
                        {field("TOTAL").toDouble(), field("ACRESCIMO").toDouble()}};
    }
    return rows;
}

// The client block of a DAV: always client 1.
void readClient(data::DatabaseConnection &connection, check::Dav &dav, const QVariant &firstItemDate)
{
    Query query(connection, ClientSql, {ParamSpec::integer(QStringLiteral("pID"))});
    query.setParam(QStringLiteral("pID"), 1);
    query.open();
    if (query.next()) {
        dav.date = data::fieldText(firstItemDate);
        dav.clientCode = data::fieldText(query.field(QStringLiteral("ID")));
        dav.clientName = data::fieldText(query.field(QStringLiteral("RAZAOSOCIAL")));
        dav.birthDate = data::fieldText(query.field(QStringLiteral("DATANASCIMENTO")));
        dav.taxNumber = data::fieldText(query.field(QStringLiteral("CNPJCPF")));
    }
}

// The payments of a DAV, one entry per payment: method, " - ", amount.
QString readPayments(data::DatabaseConnection &connection, int davNumber)
{
    QStringList entries;
    Query query(connection, PaymentsSql, {ParamSpec::integer(QStringLiteral("p1"))});
    query.setParam(QStringLiteral("p1"), davNumber);
    query.open();
    while (query.next()) {
        const int method = query.field(QStringLiteral("IDFORMA")).toInt();
        entries << methods::ConsultaFormaPgto(connection, method).DESCRICAO + QStringLiteral(" - ")
                + formatAmount(query.field(QStringLiteral("VALOR")).toDouble());
    }
    return entries.join(CrLf);
}

// The DAV's values as its block shows them (read only for a DAV with
// items), its number, and the date of the check, which the print records
// and the report carry: the DAV's (its first item's) or today.
struct DavValues {
    check::Dav dav;
    int number = 0;
    QString date;
};

DavValues readDav(data::DatabaseConnection &connection, const Request &request, bool isDav, const QList<ItemRow> &rows,
                  const QDateTime &now)
{
    DavValues values;
    values.dav.number = request.NomeArq;
    values.dav.table = request.Pedido;
    values.dav.time = now.time().toString(QStringLiteral("hh:mm:ss"));
    if (isDav && !rows.isEmpty()) {
        readClient(connection, values.dav, rows.first().date);
        values.number = strictToInt(values.dav.number);
        values.dav.payments = readPayments(connection, values.number);
    }
    values.date = values.dav.date.isEmpty() ? now.date().toString(ShortDate) : values.dav.date;
    return values;
}

// What the request and the parameters charge. The advance payments of a
// table check are read here once, so its advance line, total and amount
// per person agree.
check::Charges readCharges(data::DatabaseConnection &connection, const Request &request, const Parameters &parameters, bool isDav,
                           int mesa)
{
    check::Charges charges;
    charges.serviceCharge = !request.DesconsideraJuros;
    charges.serviceChargePercent = parameters.serviceChargePercent;
    charges.couvert = parameters.couvertPrice * request.Adiconal;
    charges.discount = request.Desc;
    if (!isDav)
        charges.advancePayment = methods::ValorAdiantamento(connection, mesa);
    charges.persons = request.Pessoas;
    return charges;
}

QList<check::RowAmounts> rowAmounts(const QList<ItemRow> &rows)
{
    QList<check::RowAmounts> amounts;
    for (const ItemRow &row : rows)
        amounts << row.amounts;
    return amounts;
}

// The check's tagged lines: with any item, the company, the table check's
// or the DAV's block and the headings; the items; the totals, the footer
// and the feed lines (raises when the feed count is not a whole number).
QStringList checkLines(const CheckDocument &check, const check::Company &company, const check::Dav &dav,
                       const QList<ItemRow> &rows, const check::Totals &totals, const QString &salto)
{
    const check::Width headerWidth = check::headerWidth(check.station.reduzido);
    const check::Width itemWidth = check::itemWidth(check.station.reduzido);
    QStringList lines;
    if (!rows.isEmpty()) {
        lines << check::companyBlock(headerWidth, company)
              << (check.dav ? check::davBlock(headerWidth, dav) : check::tableCheckBlock(headerWidth, check.Pedido))
              << check::headings(headerWidth, rows.first().waiter);
    }
    for (const ItemRow &row : rows)
        lines << check::itemLines(itemWidth, row.item);
    lines << check::totalsBlock(headerWidth, totals) << check::footer(headerWidth)
          << check::feedLines(headerWidth, feedLineCount(salto));
    return lines;
}

// One record per item row, with the surcharge up to that row.
PrintRecord checkRecord(const QList<ItemRow> &rows, const QList<double> &runningSurcharge, const DavValues &dav)
{
    PrintRecord record;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ItemRow &row = rows.at(i);
        record.append({{QStringLiteral("CODIGO"), row.item.code},
                       {QStringLiteral("QTDE"), row.quantity},
                       {QStringLiteral("DESCRICAO"), row.item.description},
                       {QStringLiteral("UN"), row.item.unit},
                       {QStringLiteral("VALOR"), row.unitPrice},
                       {QStringLiteral("ACRESCIMO"), runningSurcharge.at(i)},
                       {QStringLiteral("TOTAL"), row.amounts.total},
                       {QStringLiteral("NPV"), dav.number},
                       {QStringLiteral("PGTO"), dav.dav.payments},
                       {QStringLiteral("DATA"), QDate::fromString(dav.date, ShortDate)},
                       {QStringLiteral("HORA"), dav.dav.time},
                       {QStringLiteral("CLIENTE"), dav.dav.clientName},
                       {QStringLiteral("CNPJ"), dav.dav.taxNumber}});
    }
    return record;
}

QVariantMap companyValues(const check::Company &company)
{
    return {{QStringLiteral("razao"), company.name},
            {QStringLiteral("cnpj"), company.taxNumber},
            {QStringLiteral("telefone"), company.phone},
            {QStringLiteral("cidade"), company.cityLine},
            {QStringLiteral("uf"), company.state}};
}

QVariantMap totalsValues(const check::Totals &totals)
{
    QVariantMap values{{QStringLiteral("produtos"), totals.products},  {QStringLiteral("acrescimo"), totals.surcharge},
                       {QStringLiteral("couvert"), totals.couvert},    {QStringLiteral("desconto"), totals.discount},
                       {QStringLiteral("total"), totals.total},        {QStringLiteral("pessoas"), totals.persons},
                       {QStringLiteral("porPessoa"), totals.perPerson}};
    if (totals.advancePayment)
        values.insert(QStringLiteral("antecipado"), *totals.advancePayment);
    return values;
}

// The values report templates show besides the print record.
QVariantMap reportHeader(const CheckDocument &check, const check::Company &company, const DavValues &dav,
                         const QString &operatorName, const check::Totals &totals)
{
    QVariantMap header{{QStringLiteral("empresa"), companyValues(company)},
                       {QStringLiteral("mesa"), check.Pedido},
                       {QStringLiteral("conferencia"), !check.dav},
                       {QStringLiteral("data"), dav.date},
                       {QStringLiteral("hora"), dav.dav.time},
                       {QStringLiteral("operador"), operatorName},
                       {QStringLiteral("totais"), totalsValues(totals)}};
    if (check.dav) {
        header.insert(QStringLiteral("dav"),
                      QVariantMap{{QStringLiteral("numero"), dav.dav.number.rightJustified(10, QLatin1Char('0'))},
                                  {QStringLiteral("clienteCodigo"), dav.dav.clientCode},
                                  {QStringLiteral("cliente"), dav.dav.clientName},
                                  {QStringLiteral("nascimento"), dav.dav.birthDate},
                                  {QStringLiteral("cnpj"), dav.dav.taxNumber},
                                  {QStringLiteral("pagamentos"), dav.dav.payments.split(CrLf, Qt::SkipEmptyParts)}});
    }
    return header;
}

// The check as one document on the printer at `path`, set up as the
// station says, then the cut and, when asked, the drawer pulse (a backup
// printer never opens one: the cashier's drawer hangs on the cashier's
// printer), while `turn` holds the printer. Returns the failure of the
// setup or of the document, reported to the coordinator, after which
// nothing more is sent; a failing cut or drawer pulse raises.
std::optional<QString> printCheckOn(const PrintContext &context, const PrinterStation &station, const QString &path,
                                    const QStringList &lines, bool openDrawer, [[maybe_unused]] std::unique_lock<std::mutex> turn)
{
    PosPrinter &printer = context.printer;
    try {
        CarregaConfigImpressao(printer, path, station.gaveta, station.velocidade, true);
        deliverDocument(context, path, lines);
    } catch (const Error &e) {
        printer.Desativar();
        context.coordinator.reportFailure(path, e.message());
        return e.message();
    }
    printer.CortarPapel(false);
    if (openDrawer) {
        printer.AbrirGaveta(1);
        context.clock.pause(std::chrono::milliseconds(250));
    }
    printer.Desativar();
    return std::nullopt;
}

// The check on its station's printer. A printer the board knows to be
// failing is not waited for: with a backup printer set its last error is
// the failure at once (the backup prints the check), otherwise it is tried
// only when no other run holds it.
std::optional<QString> printCheckOnStation(const PrintContext &context, const PrinterStation &station, const QStringList &lines)
{
    const QString &path = station.caminho;
    const bool openDrawer = station.usaGaveta == QLatin1String("SIM");
    std::optional<QString> known = context.coordinator.statusBoard().failure(path);
    if (!known)
        return printCheckOn(context, station, path, lines, openDrawer, context.coordinator.printer(path));
    if (!backupPrinterFor(context.settings, path).isEmpty())
        return known;
    std::unique_lock<std::mutex> turn = context.coordinator.printerIfFree(path);
    if (!turn.owns_lock())
        return known;
    return printCheckOn(context, station, path, lines, openDrawer, std::move(turn));
}

} // namespace

CheckDocument composeCheck(const PrintContext &context, const ImprimeMesaArgs &args,
                           const std::optional<CheckRequest> &ownRequest, const QDateTime &now)
{
    data::DatabaseConnection &connection = context.connection;
    const Request request = readRequest(connection, args, ownRequest);
    CheckDocument check;
    check.Pedido = request.Pedido;
    check.dav = request.Tipo != QLatin1String("2");
    check.station = readStation(connection, context.computerName);
    const check::Company company = readCompany(connection);
    const Parameters parameters = readParameters(connection);
    check.TPImpressao = parameters.outputMode;

    const int mesa = strictToInt(request.Pedido);
    const QList<ItemRow> rows = readItems(connection, mesa);
    const DavValues dav = readDav(connection, request, check.dav, rows, now);
    const check::CheckAmounts amounts =
        check::checkAmounts(rowAmounts(rows), readCharges(connection, request, parameters, check.dav, mesa));

    check.Cupom = checkLines(check, company, dav.dav, rows, amounts.totals, parameters.salto);
    check.cdsImpre = checkRecord(rows, amounts.runningSurcharge, dav);
    check.header = reportHeader(check, company, dav, rows.isEmpty() ? QString() : rows.first().waiter, amounts.totals);
    return check;
}

void outputCheck(const PrintContext &context, const CheckDocument &check)
{
    const PrinterStation &station = check.station;
    if (check.TPImpressao == QLatin1String("01")) {
        printReport(context, check.dav ? ReportTemplates::PedMesa : ReportTemplates::ConfMesa, station.caminho, check.cdsImpre,
                    check.header);
        return;
    }
    if (station.caminho.isEmpty())
        return;
    const QStringList lines = station.plainText() ? withoutTags(check.Cupom, check::plainTextMarkers()) : check.Cupom;
    const std::optional<QString> failure = printCheckOnStation(context, station, lines);
    if (!failure)
        return;
    const QString backup = backupPrinterFor(context.settings, station.caminho);
    if (backup.isEmpty())
        throw Error(*failure);
    context.coordinator.kitchenBacklog().watch(station.caminho, station.gaveta, station.velocidade);
    // The "ERA PARA:" line names the printer as the cashier knows it, never
    // its port path, which means nothing to a guest.
    const QStringList onBackup = backupLines(QStringLiteral("CAIXA")) + lines;
    if (const std::optional<QString> backupFailure =
            printCheckOn(context, station, backup, onBackup, false, context.coordinator.printer(backup)))
        throw Error(withBackupFailure(*failure, *backupFailure));
}

} // namespace comanda::printing
