/*
 * Answers small questions for other code: this computer's name, two totals for a table and one
 * payment method record. Each database lookup binds its arguments, opens the query and reads at
 * most one row. The two totals borrow a query from the connection by reference and close it before
 * returning, while the payment lookup builds its own.
 */
#include "Lookups.h"

#include "data/DatabaseConnection.h"
#include "data/Query.h"

#include <QSysInfo>

namespace comanda::methods {

using data::ParamSpec;
using data::Query;

QString NomePC(const QString &configuredName)
{
    if (!configuredName.isEmpty())
        return configuredName;
    return QSysInfo::machineHostName();
}

int QuantidadeItensGrupo(data::DatabaseConnection &conexao, const QString &Caminho, int Mesa)
{
    Query &q =
        conexao.keptQuery(QStringLiteral("SELECT COUNT(C.ID) AS TOTAL FROM TBCOMANDA_DETALHE C INNER JOIN TBGRUPOS G ON "
                                         "G.ID=C.CODGRUPO INNER JOIN TBTODOCAIXA P ON P.GRUPO=G.DESCRICAO WHERE C.MESA =:p1 "
                                         "AND  C.STATUS = 'A' AND C.SEL = 'S' AND P.CAMINHO=:p2"),
                          {ParamSpec::integer(QStringLiteral("P1")), ParamSpec::text(QStringLiteral("P2"), 0)});
    q.setParam(QStringLiteral("p1"), Mesa);
    q.setParam(QStringLiteral("p2"), Caminho);
    q.open();
    // COUNT without GROUP BY returns one row even when nothing matches, so the 0 here covers only
    // a result without rows.
    const int total = q.next() ? q.field(0).toInt() : 0;
    q.close();
    return total;
}

double ValorAdiantamento(data::DatabaseConnection &conexao, int Mesa)
{
    Query &q = conexao.keptQuery(QStringLiteral("SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=:p1 AND STATUS='A'"),
                                 {ParamSpec::integer(QStringLiteral("P1"))});
    q.setParam(QStringLiteral("p1"), Mesa);
    q.open();
    const double total = q.next() ? q.field(0).toDouble() : 0.0;
    q.close();
    return total;
}

TConsultaFPgto ConsultaFormaPgto(data::DatabaseConnection &conexao, int Codigo)
{
    TConsultaFPgto r;
    Query q(conexao, QStringLiteral("SELECT * FROM TBFORMAPGTO WHERE ID=:p1"), {ParamSpec::integer(QStringLiteral("P1"))});
    q.setParam(QStringLiteral("p1"), Codigo);
    q.open();
    // An unknown code raises no error: the caller gets the defaults, with ID 0.
    if (!q.next())
        return r;
    // Both helpers read the current row, so they work only after next() has succeeded.
    auto text = [&](const char *column) { return q.field(QLatin1String(column)).toString(); };
    auto integer = [&](const char *column) { return q.field(QLatin1String(column)).toInt(); };
    r.ID = integer("ID");
    r.DESCRICAO = text("DESCRICAO");
    r.PARCELA = integer("PARCELA");
    r.TIPO = integer("TIPO");
    r.TP = integer("TP");
    r.DESCECF = text("DESCECF");
    r.TROCO = text("TROCO");
    r.DIAS = text("DIAS");
    r.TPCARTAO = text("TPCARTAO");
    r.PORC = q.field(QStringLiteral("PORC")).toDouble();
    r.TPPAGTO = integer("TPPAGTO");
    r.IDCARTAO = integer("IDCARTAO");
    r.BANCO = text("BANCO");
    r.GRUPO = text("GRUPO");
    r.SUBGRUPO = text("SUBGRUPO");
    return r;
}

} // namespace comanda::methods
