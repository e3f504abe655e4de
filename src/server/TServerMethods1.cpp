/*
 * Implements the remote methods of one client session as thin adapters. Each call goes to the free
 * functions in methods, to the dataset providers or to the printing code, and this class adds what
 * the client does not send: the session's database connection, its printer and the server's
 * settings. Printing is reached in two ways, directly through a remote method or through
 * afterExecute(), the callback given to the providers. Both ways build their context in
 * printContext(), so they share the session's connection and printer.
 */
#include "TServerMethods1.h"

#include "methods/Formatting.h"
#include "methods/Lookups.h"
#include "printing/kitchen/KitchenPrinting.h"
#include "printing/kitchen/KitchenSlips.h"
#include "server/JsonRpc.h"
#include "server/RemoteMethod.h"

namespace comanda::server {

// Members are initialised in the order the class declares them, so Conexao has to be declared
// before providers_, which dereferences it. The callback captures this, which ties the providers
// to this object's address. config.clock must be set, as it is dereferenced here.
TServerMethods1::TServerMethods1(const ModuleConfig &config)
    : config_(config), Conexao(std::make_unique<data::DatabaseConnection>(config.database)),
      providers_(std::make_unique<DatasetProviders>(
          *Conexao, [this](data::AfterExecute which, const QHash<QString, QVariant> &params) { afterExecute(which, params); })),
      printer_(config.printing.codePage, *config.clock)
{
    printer_.setTagsInFreeText(config.printing.tagsInFreeText);
}

TServerMethods1::~TServerMethods1() = default;

QString TServerMethods1::EchoString(const QString &Value)
{
    return methods::EchoString(Value);
}

QString TServerMethods1::ReverseString(const QString &Value)
{
    return methods::ReverseString(Value);
}

QString TServerMethods1::TrataValor(const QString &Tipo, const QString &Valor)
{
    return methods::TrataValor(Tipo, Valor);
}

QString TServerMethods1::FormataCNPJCPF(const QString &fDOC)
{
    return methods::FormataCNPJCPF(fDOC);
}

QString TServerMethods1::FormataTelefone(const QString &sTelefone)
{
    return methods::FormataTelefone(sTelefone);
}

QString TServerMethods1::FormataCEP(const QString &sCEP)
{
    return methods::FormataCEP(sCEP);
}

QString TServerMethods1::NomePC()
{
    // TServerContainer1 passes the same setting through the same function for the retry service
    // and the screen board, so sessions and those services go by one name.
    return methods::NomePC(config_.computerName);
}

int TServerMethods1::QuantidadeItensGrupo(const QString &Caminho, int Mesa)
{
    // Runs on the session's own connection, as does ValorAdiantamento(), so no other session's
    // connection is involved.
    return methods::QuantidadeItensGrupo(*Conexao, Caminho, Mesa);
}

double TServerMethods1::ValorAdiantamento(int Mesa)
{
    return methods::ValorAdiantamento(*Conexao, Mesa);
}

QJsonArray TServerMethods1::AS_GetProviderNames()
{
    return DatasetProviders::providerNames();
}

QJsonArray TServerMethods1::AS_GetParams(const QString &ProviderName)
{
    return DatasetProviders::params(ProviderName);
}

QJsonObject TServerMethods1::AS_GetRecords(const QString &ProviderName, std::optional<int> Count,
                                           const std::optional<QJsonValue> &Params, const std::optional<QString> &CommandText)
{
    // The command text goes to this check and nowhere else: the provider is never given it. The
    // check comes first, so a text it rejects by raising stops the call before the provider is
    // touched.
    DatasetProviders::refuseCommandText(CommandText.value_or(QString()));
    // A missing Count becomes -1, so the provider cannot tell it from an explicit -1, while 0 is
    // passed on as 0. Missing Params become a JSON null, the same as a null sent by the client.
    return providers_->getRecords(ProviderName, Count.value_or(-1), Params.value_or(QJsonValue()));
}

QJsonObject TServerMethods1::AS_DataRequest(const QString &ProviderName, std::optional<int> Count)
{
    return providers_->dataRequest(ProviderName, Count.value_or(-1));
}

QJsonObject TServerMethods1::AS_RowRequest(const QString &ProviderName, const std::optional<QJsonValue> &Params,
                                           const std::optional<QString> &CommandText)
{
    DatasetProviders::refuseCommandText(CommandText.value_or(QString()));
    return providers_->rowRequest(ProviderName, Params.value_or(QJsonValue()));
}

// Counterpart of AS_GetRecords() that hands the provider the caller's buffer instead of returning
// a JSON object. The check and the defaults are repeated here and have to change together with
// those of AS_GetRecords(), or the two forms would treat the same request differently. The same
// holds for the other two write methods and their AS_ partners.
void TServerMethods1::writeGetRecords(QByteArray &out, const QString &ProviderName, std::optional<int> Count,
                                      const std::optional<QJsonValue> &Params, const std::optional<QString> &CommandText)
{
    DatasetProviders::refuseCommandText(CommandText.value_or(QString()));
    providers_->writeRecords(out, ProviderName, Count.value_or(-1), Params.value_or(QJsonValue()));
}

void TServerMethods1::writeDataRequest(QByteArray &out, const QString &ProviderName, std::optional<int> Count)
{
    providers_->writeDataRequest(out, ProviderName, Count.value_or(-1));
}

void TServerMethods1::writeRowRequest(QByteArray &out, const QString &ProviderName, const std::optional<QJsonValue> &Params,
                                      const std::optional<QString> &CommandText)
{
    DatasetProviders::refuseCommandText(CommandText.value_or(QString()));
    providers_->writeRowRequest(out, ProviderName, Params.value_or(QJsonValue()));
}

QJsonObject TServerMethods1::AS_Execute(const QString &ProviderName, const std::optional<QJsonValue> &Params,
                                        const std::optional<QString> &CommandText)
{
    DatasetProviders::refuseCommandText(CommandText.value_or(QString()));
    return providers_->execute(ProviderName, Params.value_or(QJsonValue()));
}

QJsonObject TServerMethods1::AS_ApplyUpdates(const QString &ProviderName, const QJsonValue &Delta, std::optional<int> MaxErrors)
{
    // Checked before the conversion because toArray() turns any other JSON type into an empty
    // array: a Delta sent as an object would pass for a request with no changes. An empty array is
    // accepted and goes on to the provider.
    if (!Delta.isArray())
        throw ProtocolError(rpc::InvalidParams, QStringLiteral("Invalid params: Delta must be an array of changes"));
    return providers_->applyUpdates(ProviderName, Delta.toArray(), MaxErrors.value_or(-1));
}

// Built afresh for each print. The connection and the printer belong to this session, while the
// coordinator is shared by the server's sessions. The coordinator and the clock are dereferenced,
// so both must be set in the configuration.
printing::PrintContext TServerMethods1::printContext()
{
    return printing::PrintContext{*Conexao, printer_, NomePC(), config_.printing, *config_.coordinator, *config_.clock};
}

void TServerMethods1::Imprime()
{
    printing::Imprime(printContext());
}

bool TServerMethods1::printPending(int mesa)
{
    return printing::ImprimePendentes(printContext(), mesa);
}

QString TServerMethods1::ImprimeMesa(const QString &Pedido, const QString &Tipo, const QString &NomeArq, int Pessoas, double Desc,
                                     bool Resumo, double Adiconal)
{
    // The values fill the request by position. The first three are all strings, so swapping two of
    // them would still compile and print with the wrong values; keep the order in step with the
    // type that printing::ImprimeMesa takes.
    return printing::ImprimeMesa(printContext(), {Pedido, Tipo, NomeArq, Pessoas, Desc, Resumo, Adiconal});
}

void TServerMethods1::afterExecute(data::AfterExecute which, const QHash<QString, QVariant> &params)
{
    // There is no default branch, so a new AfterExecute value prints nothing until it gets a case
    // here. Errors raised by the two request branches are not caught here and pass to the provider
    // that made the callback.
    switch (which) {
    case data::AfterExecute::None:
        break;
    case data::AfterExecute::Imprime:
        sqlImprimeAfterExecute(params);
        break;
    case data::AfterExecute::ImprimeMesa:
        sqlResumoAfterExecute(params);
        break;
    case data::AfterExecute::Slips:
        // The statement's answer stays the tablet's: a slip that cannot
        // print now waits in the journal (printSlips never raises).
        printing::kitchen::printSlips(printContext(), QDateTime::currentDateTime());
        break;
    }
}

void TServerMethods1::sqlImprimeAfterExecute(const QHash<QString, QVariant> &params)
{
    // The table of the request this session has just filed, not whichever
    // request of another tablet the database returns first.
    const QVariant mesa = params.value(QStringLiteral("P1"));
    // A P1 that is absent or null gives no table at all, not table 0. A P1 of "12" gives table 12,
    // and text that is not a number gives 0, because toInt() reports failure that way.
    printing::Imprime(printContext(), mesa.isNull() ? std::nullopt : std::optional<int>(mesa.toInt()));
}

void TServerMethods1::sqlResumoAfterExecute(const QHash<QString, QVariant> &params)
{
    // This session's own request: the values it has just inserted.
    printing::CheckRequest own;
    // The keys are the statement's parameters by position, so this mapping depends on their order
    // in the SQL: moving one there would put, say, the discount into the number of people. A
    // parameter that is missing does not raise; it becomes an empty string or 0. With P1 "7", P2 4
    // and P3 10.5, `own` holds mesa "7", pessoas 4 and desconto 10.5.
    own.mesa = params.value(QStringLiteral("P1")).toString();
    own.pessoas = params.value(QStringLiteral("P2")).toInt();
    own.desconto = params.value(QStringLiteral("P3")).toDouble();
    own.adicional = params.value(QStringLiteral("P4")).toDouble();
    own.desconsidera = params.value(QStringLiteral("P5")).toString();
    // The braces follow the argument order of ImprimeMesa() above: no Pedido, Tipo "2", no
    // NomeArq, then Pessoas 1, Desc 0, Resumo true and Adiconal 0. These are fixed values; the
    // figures of the actual request travel in `own`.
    printing::ImprimeMesa(printContext(), {QString(), QStringLiteral("2"), QString(), 1, 0, true, 0}, own);
}

} // namespace comanda::server
