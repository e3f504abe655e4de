/*
 * Holds the fixed SQL behind each provider name as one table in memory, together with the
 * parameters and the follow-up work of each statement. buildCatalogue() fills the table on the
 * first call of datasetCatalogue(), and findProvider() and providerNames() read that same list.
 * Nothing is executed here: an entry only tells its user whether to open or execute the statement,
 * what to bind and what to run afterwards.
 */
#include "data/DatasetCatalogue.h"

#include <algorithm>

// The remote datasets of the server class, one entry per provider. The
// statements are the exact texts the tablets were built against: letter case,
// doubled and trailing spaces and closing semicolons are kept as they are.
// Statements of several lines are joined with CR LF.

namespace comanda::data {

namespace {

// Short names that keep an entry's first line readable. The kind has to agree with the statement:
// the SELECT entries are Rows, the INSERT, UPDATE and DELETE entries are Execute.
constexpr ProviderKind Rows = ProviderKind::Rows;
constexpr ProviderKind Execute = ProviderKind::Execute;

// The helpers and the catalogue are tables, one entry a line.
// clang-format off
ParamSpec integer(const char *name) { return ParamSpec::integer(QLatin1String(name)); }
// Used for most amounts and quantities, such as PVALOR and PQTDE; the stock figures of
// dsInventario and dsHistorico use decimal() instead.
ParamSpec floating(const char *name) { return ParamSpec::floating(QLatin1String(name)); }
// The two numbers are passed on in this order and belong to the single parameter: dsInventario
// declares 18, 3 for ESTOQUE but 18, 4 for MEDIO.
ParamSpec decimal(const char *name, int p, int s) { return ParamSpec::decimal(QLatin1String(name), p, s); }
// For dates alone; the hours that go with them, such as PHORA, are declared as text.
ParamSpec date(const char *name) { return ParamSpec::date(QLatin1String(name)); }
// The size belongs to the one statement, not to the column: a STATUS parameter has 13 in
// dsConsMesa and 12 in dsIDComanda.
ParamSpec text(const char *name, int size) { return ParamSpec::text(QLatin1String(name), size); }
// Declares a name without a type. The same column can be typed elsewhere: the table number is
// untyped in dsTotalMesa and an integer in dsConsultaMesa.
ParamSpec untyped(const char *name) { return ParamSpec::untyped(QLatin1String(name)); }

// Each entry fills ProviderEntry by position: provider, query, kind, statement, parameters,
// follow-up. A parameter is declared once even when the text uses it twice, as dsConsMesa does
// with :p1, and the declared names are in upper case while the texts write :p1 or :pMESA. When a
// statement gains or loses a parameter, its list has to change with it. Adjacent string literals
// join into one text, so a line of a longer statement needs its own "\r\n".
QList<ProviderEntry> buildCatalogue()
{
    // Some entries depend on each other through the rows they touch. Items with STATUS 'A' are the
    // ones the table queries read; dsCancela3 takes them out by setting 'F'. A move to another
    // table takes two statements, dsTransfere for the items and dsTransfere2 for the header, and
    // only the first asks for slips. Totals differ: for an item with TOTAL 20 and ACRESCIMO 3,
    // dsTotalMesa counts 20, while dsConsMesa and dspTotMesa count 23. dsExisteMesa returns one
    // row even for a table without open items, with ITEM null.
    return {
        {"dsConsultaMesa", "sqlConsultaMesa", Rows,
         "SELECT P.IDRECEITA,D.ID,D.GTIN,D.REG,D.VALOR,D.QTDE,D.PRODUTO,D.ACRESCIMO,P.IMAGEM FROM TBCOMANDA_DETALHE D INNER JOIN TBPRODUTO P ON P.CODIGO=D.GTIN Where D.STATUS='A' and D.MESA=:p1 ORDER BY D.ID",
         {integer("P1")}, AfterExecute::None},
        {"dsDeletaItem", "sqlDeletaItem", Execute,
         "DELETE FROM TBCOMANDA_DETALHE where id=:P1",
         {integer("P1")}, AfterExecute::Slips},
        {"dsTotalMesa", "sqlTotalMesa", Rows,
         "select sum(D.total) as total" "\r\n"
                  "       " "\r\n"
                  "from tbcomanda_detalhe D" "\r\n"
                  "where D.mesa =:p1 and" "\r\n"
                  "      D.status = 'A'",
         {untyped("P1")}, AfterExecute::None},
        {"dsExisteMesa", "sqlExisteMesa", Rows,
         "Select Max(Item) as Item From TBCOMANDA_DETALHE Where Mesa=:p1 and STATUS='A'",
         {integer("P1")}, AfterExecute::None},
        {"dsBloqueado", "SqlBloqueado", Rows,
         "Select FIRST 1 Bloqueado From TBCOMANDA_DETALHE Where Mesa=:p1 and STATUS='A'",
         {integer("P1")}, AfterExecute::None},
        {"dsConsMesa", "sqlConsMesa", Rows,
         "SELECT D.MESA,D.BLOQUEADO,Sum(D.TOTAL+D.ACRESCIMO) As Total," "\r\n"
                  "(SELECT COUNT(V.ID) AS TOTAL FROM TBCOMANDA_DETALHE V WHERE V.MESA =D.MESA AND V.STATUS =:p1 AND V.SEL='S') AS FALTA " "\r\n"
                  "FROM TBCOMANDA_DETALHE D WHERE D.STATUS=:p1 GROUP BY D.MESA,D.BLOQUEADO",
         {text("P1", 13)}, AfterExecute::None},
        {"dspTotMesa", "sqlTotMesa", Rows,
         "SELECT MESA,BLOQUEADO,Sum(TOTAL+ACRESCIMO) As Total FROM TBCOMANDA_DETALHE WHERE STATUS=:p1 AND MESA=:p2 GROUP BY MESA,BLOQUEADO",
         {text("P1", 13), integer("P2")}, AfterExecute::None},
        {"dsVendeItem", "sqlVendeItem", Execute,
         "Insert Into TBCOMANDA_CABECALHO(ID_EMPRESA,ID_VENDEDOR,ID_CLIENTE,TIPO_COMANDA,QTDE_LUGARES,STATUS,DATA_ABERT,HORA_ABERT,MESA,FECHOUMESA)Values(:pID_EMPRESA,:pID_VENDEDOR,:pID_CLIENTE,:pTIPO_COMANDA,:pQTDE_LUGARES,:pSTATUS,:pDATA_ABERT,:pHORA_ABERT,:pMESA,:pFECHOUMESA)",
         {integer("PID_EMPRESA"), integer("PID_VENDEDOR"), integer("PID_CLIENTE"), text("PTIPO_COMANDA", 12), floating("PQTDE_LUGARES"), text("PSTATUS", 12), date("PDATA_ABERT"), text("PHORA_ABERT", 10), integer("PMESA"), text("PFECHOUMESA", 1)}, AfterExecute::None},
        {"dsIDComanda", "sqlIDComanda", Rows,
         "Select ID From TBCOMANDA_CABECALHO Where Mesa=:p1 And STATUS=:p2",
         {integer("P1"), text("P2", 12)}, AfterExecute::None},
        {"dsVendeItem2", "sqlVendeItem2", Execute,
         "Insert Into TBCOMANDA_DETALHE(MESA,DATA,HORA,HORA_ABERT,ITEM,ID_COMANDA,ID_VENDEDOR,CODIGO_INTERNO,QTDE,VALOR,TOTAL,TIPO_COMANDA,UNIDADE,PRODUTO,GTIN,ECF_ICMS_ST,STATUS,SEL,CANCELADO,CODGRUPO,DETALHEITEM,MEIAPIZZA,IDPIZZA)VALUES(:pMESA,:pDATA,:pHORA,:pHORA_ABERT,:pITEM,:pID_COMANDA,:pID_VENDEDOR,:pCODIGO_INTERNO,:pQTDE,:pVALOR,:pTOTAL,:pTIPO_COMANDA,:pUNIDADE,:pPRODUTO,:pGTIN,:pECF_ICMS_ST,:pSTATUS,:pSEL,:pCANCELADO,:pCODGRUPO,:pDETALHEITEM,:pMEIAPIZZA,:pIDPIZZA)",
         {integer("PMESA"), date("PDATA"), text("PHORA", 10), text("PHORA_ABERT", 15), integer("PITEM"), integer("PID_COMANDA"), integer("PID_VENDEDOR"), text("PCODIGO_INTERNO", 20), floating("PQTDE"), floating("PVALOR"), floating("PTOTAL"), text("PTIPO_COMANDA", 12), text("PUNIDADE", 3), text("PPRODUTO", 150), text("PGTIN", 14), text("PECF_ICMS_ST", 10), text("PSTATUS", 12), text("PSEL", 1), text("PCANCELADO", 1), integer("PCODGRUPO"), text("PDETALHEITEM", 101), text("PMEIAPIZZA", 3), integer("PIDPIZZA")}, AfterExecute::None},
        {"dspAltMeia", "sqlAltMeia", Execute,
         "UPDATE TBCOMANDA_DETALHE SET VALOR=:p1,TOTAL=:p2,MEIAPIZZA=:p3,IDPIZZA=:p4,QTDE=:p5 WHERE ID=:p0",
         {floating("P1"), floating("P2"), text("P3", 3), integer("P4"), floating("P5"), integer("P0")}, AfterExecute::Slips},
        {"dspReimp", "sqlReimp", Execute,
         "UPDATE TBCOMANDA_DETALHE SET SEL='S' WHERE ID=:p1",
         {integer("P1")}, AfterExecute::None},
        {"dsTransfere", "sqlTransfere", Execute,
         "update tbcomanda_detalhe set mesa=:p1 where mesa=:p2 and status='A';",
         {integer("P1"), integer("P2")}, AfterExecute::Slips},
        {"dsTransfere2", "sqlTransfere2", Execute,
         "Update TBCOMANDA_CABECALHO SET MESA =:p1 Where MESA=:p2;",
         {integer("P1"), integer("P2")}, AfterExecute::None},
        {"dsCancela", "sqlCancela", Execute,
         "DELETE FROM TBCOMANDA WHERE NPREVENDA=:p1",
         {integer("P1")}, AfterExecute::None},
        {"dsCancela2", "sqlCancela2", Execute,
         "UPDATE  TBCOMANDA_CABECALHO SET STATUS='F' WHERE MESA=:p1 AND STATUS=:p2",
         {integer("P1"), untyped("P2")}, AfterExecute::None},
        {"dsCancela3", "sqlCancela3", Execute,
         "UPDATE  TBCOMANDA_DETALHE SET STATUS='F' WHERE MESA=:p1 AND STATUS=:p2",
         {integer("P1"), untyped("P2")}, AfterExecute::None},
        {"dsGrupos", "sqlGrupos", Rows,
         "select * from tbgrupos order by descricao",
         {}, AfterExecute::None},
        {"dsProdutos", "sqlProdutos", Rows,
         "select ID,CODIGO,GRUPO,DESCRICAO,UNIDADE,VENDA,TECF,IDRECEITA,CODLOJA,IDGRADE from tbproduto where grupo=:p1 and revenda=1 and nenvia<>'SIM' order by descricao",
         {integer("P1")}, AfterExecute::None},
        {"dspConsVendedor", "sqlConsVendedor", Rows,
         "SELECT NOME FROM TBVENDEDORES WHERE ID=:p1",
         {integer("P1")}, AfterExecute::None},
        {"dspParam", "sqlParam", Rows,
         "select * from tbparametros",
         {}, AfterExecute::None},
        {"dspGrupoAdic", "sqlGrupoAdic", Rows,
         "SELECT ID,DESCRICAO FROM TBCATEGORIA ORDER BY DESCRICAO",
         {}, AfterExecute::None},
        {"dspAdicionais", "sqlAdicionais", Rows,
         "SELECT A.ID,A.CODIGO,P.DESCRICAO,'Valor Adicional: '||CAST(A.ACRESCIMO AS NUMERIC(12,2)) AS ACRESCIMO,A.ACRESCIMO AS VALOR FROM TBITENSACRESCIMO AS A INNER JOIN TBPRODUTO AS P ON P.CODIGO=A.CODIGO WHERE A.CODPRODUTO=:p1",
         {text("P1", 20)}, AfterExecute::None},
        {"dspConsRet", "sqlConsRet", Rows,
         "SELECT P.DESCRICAO,R.CODIGO FROM TBITENRECEITA AS R INNER JOIN TBPRODUTO AS P ON P.CODIGO=R.CODIGO WHERE R.IDRECEITA=:p1",
         {integer("P1")}, AfterExecute::None},
        {"dspInsereAdic", "sqlInsereAdic", Execute,
         "INSERT INTO TBADICIONAIS (TIPO,CODIGO,VALOR,IDITEM,CODSABOR) VALUES (:p0,:p1,:p2,:p3,:p4)",
         {text("P0", 1), text("P1", 20), floating("P2"), integer("P3"), text("P4", 20)}, AfterExecute::None},
        {"dspConsAdic", "sqlConsAdic", Rows,
         "SELECT A.ID,A.CODIGO,A.VALOR,A.TIPO,P.DESCRICAO,'Valor Adicional: '||CAST(A.VALOR AS NUMERIC (12,2)) as ADIC FROM TBADICIONAIS AS A INNER JOIN TBPRODUTO AS P ON P.CODIGO=A.CODIGO WHERE IDITEM=:p1",
         {integer("P1")}, AfterExecute::None},
        {"dspDeletaAdic", "sqlDeletaAdic", Execute,
         "DELETE FROM TBADICIONAIS WHERE ID=:p0",
         {untyped("P0")}, AfterExecute::None},
        {"dspAltAdic", "sqlAltAcre", Execute,
         "UPDATE TBCOMANDA_DETALHE SET ACRESCIMO=:p1 WHERE ID=:p2",
         {untyped("P1"), untyped("P2")}, AfterExecute::None},
        {"dsImprime", "sqlImprime", Execute,
         "insert into tbimprime (mesa) values (:p1)",
         {integer("P1")}, AfterExecute::Imprime},
        {"DataSetProvider1", "sqlDeletaImpre", Execute,
         "delete from tbimprime",
         {}, AfterExecute::None},
        {"dspResumo", "sqlResumo", Execute,
         "INSERT INTO TBIMPRIME1 (MESA,PESSOAS,DESCONTO,ADICIONAL,DESCONSIDERA) VALUES (:p1,:p2,:p3,:p4,:p5)",
         {text("P1", 5), integer("P2"), floating("P3"), floating("P4"), text("P5", 3)}, AfterExecute::ImprimeMesa},
        {"dsSaldo", "sqlSaldo", Rows,
         "SELECT ESTOQUE,MEDIO,DESCRICAO,CUSTO FROM TBPRODUTO WHERE CODIGO=:p1",
         {text("P1", 14)}, AfterExecute::None},
        {"dsInventario", "sqlInventario", Execute,
         "UPDATE TBPRODUTO SET ESTOQUE=:p1,MEDIO=:p2 WHERE CODIGO=:p3",
         {decimal("P1", 18, 3), decimal("P2", 18, 4), text("P3", 14)}, AfterExecute::None},
        {"dsHistorico", "sqlHistorico", Execute,
         "INSERT INTO TBINVENTARIO(DATA,CODIGO,ESTANTERIOR,ESTATUAL,HORA,USUARIO,MOTIVO,CUSTO) VALUES(:pDATA,:pCODIGO,:pESTANTERIOR,:pESTATUAL,:pHORA,:pUSUARIO,:pMOTIVO,:pCUSTO)",
         {date("PDATA"), text("PCODIGO", 20), decimal("PESTANTERIOR", 18, 4), decimal("PESTATUAL", 18, 4), text("PHORA", 10), text("PUSUARIO", 70), text("PMOTIVO", 150), floating("PCUSTO")}, AfterExecute::None},
    };
}
// clang-format on

} // namespace

const QList<ProviderEntry> &datasetCatalogue()
{
    // Built at the first call and kept until the process ends; the language makes sure that
    // threads arriving together build it once. References to the list and pointers to its entries
    // therefore stay valid while the program runs.
    static const QList<ProviderEntry> catalogue = buildCatalogue();
    return catalogue;
}

// The result points into the static list, so the caller neither owns nor deletes it.
const ProviderEntry *findProvider(const QString &name)
{
    for (const ProviderEntry &entry : datasetCatalogue()) {
        // Only the provider name is searched: DSIMPRIME finds dsImprime, but its query name
        // sqlImprime finds nothing. The first match wins, so a new entry whose name differs from
        // an earlier one only in letter case would never be reached.
        if (entry.provider.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

QStringList providerNames()
{
    QStringList names;
    for (const ProviderEntry &entry : datasetCatalogue())
        names.append(entry.provider);
    // Sorts the copied names and leaves the catalogue in its own order. Ignoring case puts
    // dspTotMesa before dsTransfere; a comparison by character code would put dsTransfere first,
    // since capitals come before small letters.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace comanda::data
