#pragma once

#include "data/DatabaseConnection.h"
#include "printing/check/CheckPrinting.h"
#include "printing/driver/PosPrinter.h"
#include "server/DatasetProviders.h"
#include "server/ModuleConfig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <optional>

namespace comanda::server {

// The remote method module: one instance per client session, created at the
// session's first request that needs it and destroyed when the session ends.
// It owns everything a request needs, starting with the session's own
// database connection `Conexao`, opened when the module is created.
//
// A module is used only by the thread of its session.
class TServerMethods1 {
public:
    // Opens the database connection; raises comanda::Error with the
    // database's text when it cannot be opened.
    explicit TServerMethods1(const ModuleConfig &config);
    ~TServerMethods1();

    TServerMethods1(const TServerMethods1 &) = delete;
    TServerMethods1 &operator=(const TServerMethods1 &) = delete;

    // Text and value formatting.
    QString EchoString(const QString &Value);
    QString ReverseString(const QString &Value);
    QString TrataValor(const QString &Tipo, const QString &Valor);
    QString FormataCNPJCPF(const QString &fDOC);
    QString FormataTelefone(const QString &sTelefone);
    QString FormataCEP(const QString &sCEP);

    // Printing: the kitchen tickets of the pending request's table, and a
    // table check (returns the empty text).
    void Imprime();
    // Not published in the class: "Server.PrintPending" (RequestDispatcher.h).
    bool printPending(int mesa);
    QString ImprimeMesa(const QString &Pedido, const QString &Tipo, const QString &NomeArq, int Pessoas, double Desc, bool Resumo,
                        double Adiconal);

    // Lookups.
    QString NomePC();
    int QuantidadeItensGrupo(const QString &Caminho, int Mesa);
    double ValorAdiantamento(int Mesa);

    // Provider operations over the remote datasets (DatasetProviders).
    // Count: rows wanted (absent: all). Params: an object of parameter
    // names or an array in declared order. A CommandText of the tablet's own
    // is refused. Delta must be an array of changes.
    QJsonArray AS_GetProviderNames();
    QJsonArray AS_GetParams(const QString &ProviderName);
    QJsonObject AS_GetRecords(const QString &ProviderName, std::optional<int> Count, const std::optional<QJsonValue> &Params,
                              const std::optional<QString> &CommandText);
    QJsonObject AS_DataRequest(const QString &ProviderName, std::optional<int> Count);
    QJsonObject AS_RowRequest(const QString &ProviderName, const std::optional<QJsonValue> &Params,
                              const std::optional<QString> &CommandText);
    // The three packets above written straight into `out` as their JSON
    // text (DatasetProviders::writeRecords()), for the sessions' answers.
    void writeGetRecords(QByteArray &out, const QString &ProviderName, std::optional<int> Count,
                         const std::optional<QJsonValue> &Params, const std::optional<QString> &CommandText);
    void writeDataRequest(QByteArray &out, const QString &ProviderName, std::optional<int> Count);
    void writeRowRequest(QByteArray &out, const QString &ProviderName, const std::optional<QJsonValue> &Params,
                         const std::optional<QString> &CommandText);
    QJsonObject AS_Execute(const QString &ProviderName, const std::optional<QJsonValue> &Params,
                           const std::optional<QString> &CommandText);
    QJsonObject AS_ApplyUpdates(const QString &ProviderName, const QJsonValue &Delta, std::optional<int> MaxErrors);

    // The remote datasets of the module.
    DatasetProviders &providers() { return *providers_; }

    data::DatabaseConnection &connection() { return *Conexao; }
    const ModuleConfig &config() const { return config_; }

private:
    // Runs what follows a provider's execution (the printing runs).
    void afterExecute(data::AfterExecute which, const QHash<QString, QVariant> &params);
    // After dsImprime: the kitchen run for the table just requested.
    void sqlImprimeAfterExecute(const QHash<QString, QVariant> &params);
    // After dspResumo: the check run for the request just filed.
    void sqlResumoAfterExecute(const QHash<QString, QVariant> &params);
    printing::PrintContext printContext();

    ModuleConfig config_;
    std::unique_ptr<data::DatabaseConnection> Conexao;
    std::unique_ptr<DatasetProviders> providers_;
    printing::PosPrinter printer_; // the session's POS printer driver
};

} // namespace comanda::server
