#pragma once

#include "printing/check/CheckPrinting.h"
#include "printing/report/PrintRecord.h"
#include "printing/run/PrinterStation.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace comanda::printing {

// The statements of a check run, in the order it runs them (TBCLIENTES and
// TBTIPOPAGTOPV only for a DAV); each reads the first row it returns, the
// items every row.
namespace CheckSql {
inline const QString PendingRequestSql = QStringLiteral("SELECT * FROM TBIMPRIME1");
inline const QString StationSql =
    QStringLiteral("SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='SIM' AND COMPUTADOR=:pCOMPUTADOR");
inline const QString CompanySql = QStringLiteral("SELECT * FROM TBEMPRESA");
inline const QString ParametersSql = QStringLiteral("SELECT SALTO1,IMPD,CONSUMACAO,COUVERART FROM TBPARAMETROS");
inline const QString ItemsSql =
    QStringLiteral("SELECT D.ACRESCIMO,D.DATA,D.DETALHEITEM,G.NOME,D.GTIN,D.PRODUTO,D.UNIDADE,SUM(D.QTDE) AS QTDE,D.VALOR,"
                   "SUM(D.TOTAL) AS TOTAL,D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D  LEFT OUTER JOIN TBVENDEDORES AS G ON "
                   "G.ID=D.ID_VENDEDOR WHERE D.MESA=:p1 AND D.STATUS='A' GROUP BY D.ACRESCIMO,D.DATA,D.DETALHEITEM,G.NOME,D.GTIN,"
                   "D.PRODUTO,D.UNIDADE,D.VALOR,D.ID_VENDEDOR");
inline const QString ClientSql = QStringLiteral("SELECT * FROM TBCLIENTES WHERE ID=:pID");
inline const QString PaymentsSql = QStringLiteral("SELECT IDFORMA,VALOR FROM TBTIPOPAGTOPV WHERE NPV=:p1");
inline const QString DeleteRequestsSql = QStringLiteral("DELETE FROM TBIMPRIME1");
inline const QString DeleteTableRequestsSql = QStringLiteral("DELETE FROM TBIMPRIME1 WHERE MESA=:p1");
} // namespace CheckSql

// A table check (or DAV) as composed, ready for its output.
struct CheckDocument {
    QString Pedido; // the table number printed
    bool dav = false; // the DAV variant (Tipo other than "2")
    PrinterStation station; // the cashier's station of this computer (IMPRIME '1', PCCAIXA 'SIM')
    QString TPImpressao; // output mode: "01" report, anything else text
    QStringList Cupom; // the tagged lines of the text output
    PrintRecord cdsImpre; // one record per item row
    QVariantMap header; // the values report templates show besides cdsImpre
};

// Reads the request (the session's own, else the first pending row, else
// the arguments), the station, the company, the parameters and the table's
// open items, and builds the check's lines, print record and report values.
// `now` is the time of the request. Changes nothing in the database.
// Failures raise comanda::Error (a table number that is not a whole number,
// a missing parameters row or a feed count that is not a whole number,
// the database's errors).
CheckDocument composeCheck(const PrintContext &context, const ImprimeMesaArgs &args,
                           const std::optional<CheckRequest> &ownRequest, const QDateTime &now);

// Prints a composed check: through its report template for output mode
// "01", else as tagged text on the station's POS printer (nothing without a
// printer path), cut, and the drawer opened when the station's flag is
// exactly "SIM".
void outputCheck(const PrintContext &context, const CheckDocument &check);

} // namespace comanda::printing
