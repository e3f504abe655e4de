#include "TServerMethods1.h"

#include "methods/Formatting.h"
#include "methods/Lookups.h"

namespace comanda::server {

TServerMethods1::TServerMethods1(const ModuleConfig &config)
    : config_(config),
      Conexao(std::make_unique<data::DatabaseConnection>(config.database)),
      providers_(std::make_unique<DatasetProviders>(
          *Conexao, [this](data::AfterExecute which, const QHash<QString, QVariant> &params) { afterExecute(which, params); }))
{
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
    return methods::NomePC(config_.computerName);
}

int TServerMethods1::QuantidadeItensGrupo(const QString &Caminho, int Mesa)
{
    return methods::QuantidadeItensGrupo(*Conexao, Caminho, Mesa);
}

double TServerMethods1::ValorAdiantamento(int Mesa)
{
    return methods::ValorAdiantamento(*Conexao, Mesa);
}

void TServerMethods1::afterExecute(data::AfterExecute which, const QHash<QString, QVariant> &params)
{
    Q_UNUSED(params);
    switch (which) {
    case data::AfterExecute::None:
        break;
    case data::AfterExecute::Imprime:
    case data::AfterExecute::ImprimeMesa:
        // The printing runs are attached here by the printing module.
        break;
    }
}

} // namespace comanda::server
