#pragma once

#include <QString>

namespace comanda::data {
class DatabaseConnection;
}

namespace comanda::methods {

// A payment method, as TBFORMAPGTO holds it. Null columns read as 0 or "".
struct TConsultaFPgto {
    int ID = 0;
    QString DESCRICAO;
    int PARCELA = 0;
    int TIPO = 0;
    int TP = 0;
    QString DESCECF;
    QString TROCO;
    QString DIAS;
    QString TPCARTAO;
    long double PORC = 0;
    int TPPAGTO = 0;
    int IDCARTAO = 0;
    QString BANCO;
    QString GRUPO;
    QString SUBGRUPO;
};

// This computer's name, matched against the printer stations' COMPUTADOR:
// the configured name when one is set, otherwise the host name.
QString NomePC(const QString &configuredName = QString());

// Order rows of a table still waiting for the kitchen whose product group
// is routed to a printer path (TBTODOCAIXA.CAMINHO). A row counts once for
// every station row that routes its group to the path.
int QuantidadeItensGrupo(data::DatabaseConnection &conexao, const QString &Caminho, int Mesa);

// The sum of a table's open advance payments; 0 when there are none.
double ValorAdiantamento(data::DatabaseConnection &conexao, int Mesa);

// The payment method with the given code; the empty record when none has it.
TConsultaFPgto ConsultaFormaPgto(data::DatabaseConnection &conexao, int Codigo);

} // namespace comanda::methods
