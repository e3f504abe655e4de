#include "printing/check/CheckRun.h"

#include "common/Conversions.h"
#include "common/DecimalFormat.h"
#include "common/Error.h"
#include "data/FieldText.h"
#include "data/Query.h"
#include "methods/Formatting.h"
#include "methods/Lookups.h"
#include "printing/check/CheckLayout.h"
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
    QString NomeArq;      // the DAV number of a DAV (docs/check-printing.md)
    int Pessoas = 1;
    double Desc = 0;
    double Adiconal = 0;  // a couvert count until the parameters make it an amount
    bool DesconsideraJuros = false;   // the service charge does not apply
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
                       data::fieldText(pending.field(QStringLiteral("ADICIONAL"))), data::fieldText(pending.field(QStringLiteral("DESCONSIDERA"))));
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
        company.cityLine = text("CIDADE") + QStringLiteral("/") + company.state + QStringLiteral(" - ")
            + methods::FormataCEP(text("CEP"));
    }
    return company;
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
    QVariantMap values{{QStringLiteral("produtos"), totals.products},
                       {QStringLiteral("acrescimo"), totals.surcharge},
                       {QStringLiteral("couvert"), totals.couvert},
                       {QStringLiteral("desconto"), totals.discount},
                       {QStringLiteral("total"), totals.total},
                       {QStringLiteral("pessoas"), totals.persons},
                       {QStringLiteral("porPessoa"), totals.perPerson}};
    if (totals.advancePayment)
        values.insert(QStringLiteral("antecipado"), *totals.advancePayment);
    return values;
}

// The check as one document on the printer at `path`, set up as the
// station says, then the cut and, when asked, the drawer pulse (a backup
// printer never opens one: the cashier's drawer hangs on the cashier's
// printer). Returns the failure of the setup or of the document, after
// which nothing more is sent; a failing cut or drawer pulse raises.
std::optional<QString> printCheckOn(const PrintContext &context, const PrinterStation &station, const QString &path,
                                    const QStringList &lines, bool openDrawer)
{
    const auto turn = context.coordinator.printer(path);
    PosPrinter &printer = context.printer;
    try {
        CarregaConfigImpressao(printer, path, station.gaveta, station.velocidade, true);
        deliverDocument(context, path, lines);
    } catch (const Error &e) {
        printer.Desativar();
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

} // namespace

CheckDocument composeCheck(const PrintContext &context, const ImprimeMesaArgs &args,
                           const std::optional<CheckRequest> &ownRequest, const QDateTime &now)
{
    data::DatabaseConnection &connection = context.connection;
    const QString Hora = now.time().toString(QStringLiteral("hh:mm:ss"));

    Request request = readRequest(connection, args, ownRequest);
    const QString pessoas1 = QString::number(request.Pessoas);

    CheckDocument check;
    check.Pedido = request.Pedido;
    check.dav = request.Tipo != QLatin1String("2");
    check.station = readStation(connection, context.computerName);
    const check::Company company = readCompany(connection);

    QString SALTO;
    double Consumacao = 0;
    {
        Query parameters(connection, ParametersSql);
        parameters.open();
        if (parameters.next()) {
            SALTO = data::fieldText(parameters.field(QStringLiteral("SALTO1")));
            if (SALTO.isEmpty())
                SALTO = QStringLiteral("0");
            noteFeedLineCount(SALTO);
            check.TPImpressao = data::fieldText(parameters.field(QStringLiteral("IMPD"))).left(2);
            Consumacao = parameters.field(QStringLiteral("CONSUMACAO")).toDouble();
            request.Adiconal = parameters.field(QStringLiteral("COUVERART")).toDouble() * request.Adiconal;
        }
    }

    const check::Width headerWidth = check::headerWidth(check.station.reduzido);
    const check::Width itemWidth = check::itemWidth(check.station.reduzido);
    const bool serviceCharge = !request.DesconsideraJuros;
    const int mesa = strictToInt(request.Pedido);

    // The DAV's values; its date is also the check's `Data` (a DAV's first
    // item date, else today), which the print records carry.
    check::Dav dav;
    dav.number = request.NomeArq;
    dav.table = request.Pedido;
    dav.time = Hora;
    int davNumber = 0;
    QString operatorName;

    double TotDAV = 0;
    double Acresc = 0;
    double Acrescimo = 0;
    bool first = true;
    Query items(connection, ItemsSql, {ParamSpec::integer(QStringLiteral("p1"))});
    items.setParam(QStringLiteral("p1"), mesa);
    items.open();
    while (items.next()) {
        const auto field = [&](const char *column) { return items.field(QLatin1String(column)); };
        if (first) {
            first = false;
            operatorName = data::fieldText(field("NOME"));
            check.Cupom << check::companyBlock(headerWidth, company);
            if (check.dav) {
                readClient(connection, dav, field("DATA"));
                davNumber = strictToInt(dav.number);
                dav.payments = readPayments(connection, davNumber);
                check.Cupom << check::davBlock(headerWidth, dav);
            } else {
                check.Cupom << check::tableCheckBlock(headerWidth, request.Pedido);
            }
            check.Cupom << check::headings(headerWidth, operatorName);
        }
        const double total = field("TOTAL").toDouble();
        const double acrescimo = field("ACRESCIMO").toDouble();
        check.Cupom << check::itemLines(itemWidth, {data::fieldText(field("GTIN")), data::fieldText(field("PRODUTO")),
                                                    data::fieldText(field("UNIDADE")),
                                                    methods::TrataValor(QStringLiteral("L"), data::fieldText(field("QTDE"))),
                                                    methods::TrataValor(QStringLiteral("L"), data::fieldText(field("VALOR"))),
                                                    methods::TrataValor(QStringLiteral("L"), data::fieldText(field("TOTAL"))),
                                                    data::fieldText(field("DETALHEITEM"))});
        Acresc += acrescimo;
        Acrescimo = serviceCharge ? Acrescimo + total * Consumacao / 100 + acrescimo : Acresc;
        TotDAV += total;
        if (dav.date.isEmpty())
            dav.date = now.date().toString(ShortDate);
        check.cdsImpre.append({{QStringLiteral("CODIGO"), data::fieldText(field("GTIN"))},
                               {QStringLiteral("QTDE"), field("QTDE").toDouble()},
                               {QStringLiteral("DESCRICAO"), data::fieldText(field("PRODUTO"))},
                               {QStringLiteral("UN"), data::fieldText(field("UNIDADE"))},
                               {QStringLiteral("VALOR"), field("VALOR").toDouble()},
                               {QStringLiteral("ACRESCIMO"), Acrescimo},
                               {QStringLiteral("TOTAL"), total},
                               {QStringLiteral("NPV"), davNumber},
                               {QStringLiteral("PGTO"), dav.payments},
                               {QStringLiteral("DATA"), QDate::fromString(dav.date, ShortDate)},
                               {QStringLiteral("HORA"), Hora},
                               {QStringLiteral("CLIENTE"), dav.clientName},
                               {QStringLiteral("CNPJ"), dav.taxNumber}});
    }

    check::Totals totals;
    totals.products = TotDAV;
    totals.surcharge = Acrescimo;
    totals.couvert = request.Adiconal;
    totals.discount = request.Desc;
    totals.total = TotDAV + Acrescimo - request.Desc + request.Adiconal;
    if (!check.dav) {
        // One reading serves the advance line and both totals, so they agree.
        totals.advancePayment = methods::ValorAdiantamento(connection, mesa);
        totals.total -= *totals.advancePayment;
    }
    totals.persons = pessoas1;
    totals.perPerson = request.Pessoas > 0 ? totals.total / request.Pessoas : totals.total;
    check.Cupom << check::totalsBlock(headerWidth, totals) << check::footer(headerWidth)
                << check::feedLines(headerWidth, feedLineCount(SALTO));

    check.header = {{QStringLiteral("empresa"), companyValues(company)},
                    {QStringLiteral("mesa"), request.Pedido},
                    {QStringLiteral("conferencia"), !check.dav},
                    {QStringLiteral("data"), dav.date.isEmpty() ? now.date().toString(ShortDate) : dav.date},
                    {QStringLiteral("hora"), Hora},
                    {QStringLiteral("operador"), operatorName},
                    {QStringLiteral("totais"), totalsValues(totals)}};
    if (check.dav) {
        check.header.insert(QStringLiteral("dav"), QVariantMap{{QStringLiteral("numero"), dav.number.rightJustified(10, QLatin1Char('0'))},
                                                               {QStringLiteral("clienteCodigo"), dav.clientCode},
                                                               {QStringLiteral("cliente"), dav.clientName},
                                                               {QStringLiteral("nascimento"), dav.birthDate},
                                                               {QStringLiteral("cnpj"), dav.taxNumber},
                                                               {QStringLiteral("pagamentos"), dav.payments.split(CrLf, Qt::SkipEmptyParts)}});
    }
    return check;
}

void outputCheck(const PrintContext &context, const CheckDocument &check)
{
    const PrinterStation &station = check.station;
    if (check.TPImpressao == QLatin1String("01")) {
        printReport(context, check.dav ? ReportTemplates::PedMesa : ReportTemplates::ConfMesa, station.caminho,
                    check.cdsImpre, check.header);
        return;
    }
    if (station.caminho.isEmpty())
        return;
    const QStringList lines = station.plainText() ? withoutTags(check.Cupom, check::plainTextMarkers()) : check.Cupom;
    const std::optional<QString> failure =
        printCheckOn(context, station, station.caminho, lines, station.usaGaveta == QLatin1String("SIM"));
    if (!failure)
        return;
    context.coordinator.statusBoard().failed(station.caminho, *failure);
    const QString backup = backupPrinterFor(context.settings, station.caminho);
    if (backup.isEmpty())
        throw Error(*failure);
    if (const std::optional<QString> backupFailure = printCheckOn(context, station, backup, backupLines(station.caminho) + lines, false)) {
        context.coordinator.statusBoard().failed(backup, *backupFailure);
        throw Error(withBackupFailure(*failure, *backupFailure));
    }
}

} // namespace comanda::printing
