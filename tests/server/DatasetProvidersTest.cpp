// The provider operations over real sockets against a real database: the
// ordering flow of a tablet, portions, sent-back changes and bad requests.

#include "RpcClient.h"
#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "server/DatasetProviders.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace comanda;
using test::errorOf;

namespace {

// Drives the provider calls of a tablet session through a real client and order server, then
// checks the outcome twice: in the JSON that comes back and in the tables, read directly through
// the test database. The fixture seeds groups and products before the client connects, and small
// helpers turn a provider name and its parameters into an AS_GetRecords or AS_Execute call. A
// second fixture builds on the first and reuses its seed rows for checks on types, rounding and
// text. One test leaves out the socket and calls the provider object directly, so that it can
// supply its own hook and watch when it runs.
QString op(const char *name)
{
    return QStringLiteral("TServerMethods1.") + QLatin1String(name);
}

// The suite name is also the fixture's class name, so the provider class under test has to be
// written with its server:: qualifier. GoogleTest builds a new fixture object for each test, and
// the fixed IDs used below rely on that.
class DatasetProviders : public ::testing::Test {
protected:
    // Group 1 gets all three products, but they differ in NENVIA: 'NAO' for 101, null for 102 and
    // 'SIM' for 103. The product list test depends on exactly that spread, and later tests depend
    // on product 101's stock of 12.125 and recipe 7.
    void SetUp() override
    {
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (3, 'ÁGUAS')"));
        // The length 6 is given because the picture contains a zero byte. Without it QByteArray
        // would stop at that byte and keep four bytes, and the base64 text expected when the row
        // is read back, iVBORwAB, would no longer match.
        db.exec(
            QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, GRUPO, DESCRICAO, VENDA, IDRECEITA, REVENDA, NENVIA, IMAGEM, ESTOQUE) "
                           "VALUES ('101', 1, 'PIZZA CALABRESA', 42.5, 7, 1, 'NAO', ?, 12.125)"),
            {QByteArray("\x89PNG\x00\x01", 6)});
        db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, GRUPO, DESCRICAO, VENDA, REVENDA, NENVIA) "
                               "VALUES ('102', 1, 'PIZZA ATUM', 45, 1, NULL)"));
        db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, GRUPO, DESCRICAO, VENDA, REVENDA, NENVIA) "
                               "VALUES ('103', 1, 'PIZZA BROTO', 30, 1, 'SIM')"));
        client = test::connectClient(server.port());
    }

    QJsonValue call(const char *method, const QJsonValue &params) { return client->call(op(method), params); }
    // Sends the named form of the request and no Count. A provider without parameters gets a JSON
    // null as Params, which is what the default argument produces.
    QJsonObject open(const char *provider, const QJsonValue &params = QJsonValue())
    {
        return call("AS_GetRecords",
                    QJsonObject{{QStringLiteral("ProviderName"), QLatin1String(provider)}, {QStringLiteral("Params"), params}})
            .toObject();
    }
    // Sends the positional form: provider first, then its parameters. A missing rowsAffected reads
    // as 0, and a refused call throws client::RpcError out of this helper, so tests that expect a
    // refusal go through errorOf instead.
    int execute(const char *provider, const QJsonValue &params)
    {
        return call("AS_Execute", QJsonArray{QLatin1String(provider), params})
            .toObject()
            .value(QLatin1String("rowsAffected"))
            .toInt();
    }
    // Places an order row on a table and returns its identity.
    int placeItem(int mesa, const char *gtin, double total, const char *bloqueado = nullptr)
    {
        // The row starts open (STATUS 'A') and with SEL 'S'. Tests that need another state change
        // it afterwards with direct SQL, as the reprint check does with SEL.
        execute("dsVendeItem2",
                QJsonObject{{QStringLiteral("pMESA"), mesa},
                            {QStringLiteral("pGTIN"), QLatin1String(gtin)},
                            {QStringLiteral("pTOTAL"), total},
                            {QStringLiteral("pSTATUS"), QStringLiteral("A")},
                            {QStringLiteral("pSEL"), QStringLiteral("S")},
                            {QStringLiteral("pDATA"), QStringLiteral("2026-12-16")}});
        // The lock mark is written straight into the table, on the row with the highest ID. That
        // is the row just placed as long as no other session inserts order rows in between.
        if (bloqueado)
            db.exec(
                QStringLiteral("UPDATE TBCOMANDA_DETALHE SET BLOQUEADO = ? WHERE ID = (SELECT MAX(ID) FROM TBCOMANDA_DETALHE)"),
                {QString::fromLatin1(bloqueado)});
        // AS_Execute reports a row count and no identity, so the new ID is taken as the highest
        // one in the table. This relies on IDs that grow with each insert and on a single session
        // placing items.
        return db.scalar(QStringLiteral("SELECT MAX(ID) FROM TBCOMANDA_DETALHE")).toInt();
    }

    test::TestDatabase db;
    // Takes its configuration from db.path(), so db must be declared above it. Members are
    // destroyed in reverse order: the client goes first, then the server, and the database last,
    // when nothing uses it any more.
    test::TestServer server{test::moduleConfigFor(db.path())};
    // Connected at the end of SetUp, after the seed rows are in place.
    std::unique_ptr<client::RpcClient> client;
};

// Picks one field by position out of each row, because rows travel as arrays without names. For
// dsGrupos, index 0 is the ID and index 1 the description. A packet without rows gives an empty
// array, so a test that then reads element 0 gets an undefined value, which toInt() turns into 0.
QJsonArray column(const QJsonObject &packet, int index)
{
    QJsonArray values;
    for (const QJsonValue &row : packet.value(QLatin1String("rows")).toArray())
        values.append(row.toArray().at(index));
    return values;
}

} // namespace

TEST_F(DatasetProviders, ListsProvidersAndTheirParameters)
{
    const QJsonArray names = call("AS_GetProviderNames", QJsonValue()).toArray();
    // The number of exported providers is fixed here, so adding or removing one means changing
    // this figure too.
    EXPECT_EQ(names.size(), 34);
    EXPECT_TRUE(names.contains(QStringLiteral("dspAltAdic")));

    // The provider is asked for in capitals although the other calls spell it dsIDComanda:
    // provider names are matched without regard to case. The answer gives the parameters in
    // declared order, which is the order a positional Params array has to follow.
    const QJsonArray params = call("AS_GetParams", QJsonArray{QStringLiteral("DSIDCOMANDA")}).toArray();
    EXPECT_EQ(params,
              (QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("P1")},
                                      {QStringLiteral("type"), QStringLiteral("integer")}},
                          QJsonObject{{QStringLiteral("name"), QStringLiteral("P2")},
                                      {QStringLiteral("type"), QStringLiteral("text")},
                                      {QStringLiteral("size"), 12}}}));
}

TEST_F(DatasetProviders, ATabletOpensATablePlacesItemsAndReadsThemBack)
{
    // The parameter names come in mixed case, PMESA beside pStatus, and still find their
    // parameters. The result of 1 is the single header row inserted.
    EXPECT_EQ(execute("dsVendeItem",
                      QJsonObject{{QStringLiteral("PMESA"), 12},
                                  {QStringLiteral("pStatus"), QStringLiteral("A")},
                                  {QStringLiteral("pDATA_ABERT"), QStringLiteral("2026-12-16")},
                                  {QStringLiteral("pQTDE_LUGARES"), 4}}),
              1);
    const QJsonObject header = open("dsIDComanda", QJsonArray{12, QStringLiteral("A")});
    ASSERT_EQ(header.value(QLatin1String("rows")).toArray().size(), 1);
    EXPECT_GT(column(header, 0).at(0).toInt(), 0);

    const int first = placeItem(12, "101", 42.5);
    placeItem(12, "102", 45);
    placeItem(12, "999", 10); // no such product: counted in the total, not listed with a picture
    placeItem(13, "101", 1);

    const QJsonObject rows = open("dsConsultaMesa", QJsonObject{{QStringLiteral("p1"), 12}});
    EXPECT_TRUE(rows.value(QLatin1String("eof")).toBool());
    const QJsonArray columns = rows.value(QLatin1String("columns")).toArray();
    // The checks below address columns by position, so a change in the provider's column order
    // breaks them even when the names stay the same.
    ASSERT_EQ(columns.size(), 9);
    EXPECT_EQ(columns.at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("IDRECEITA"));
    EXPECT_EQ(columns.at(0).toObject().value(QLatin1String("type")).toString(), QStringLiteral("integer"));
    EXPECT_EQ(columns.at(4).toObject().value(QLatin1String("type")).toString(), QStringLiteral("float"));
    EXPECT_EQ(columns.at(6).toObject().value(QLatin1String("type")).toString(), QStringLiteral("text"));
    EXPECT_EQ(columns.at(8).toObject().value(QLatin1String("type")).toString(), QStringLiteral("blob"));
    // Three rows were placed on table 12, with consecutive IDs. The third has GTIN 999, which
    // matches no product, so the list ends at first + 1. The row on table 13 belongs to another
    // table and is absent as well.
    EXPECT_EQ(column(rows, 1), (QJsonArray{first, first + 1}));
    // Blobs travel as base64 text: the six seeded bytes 89 50 4E 47 00 01 become iVBORwAB. Product
    // 102 was seeded without a picture and gives a JSON null, not an empty string.
    EXPECT_EQ(column(rows, 8), (QJsonArray{QStringLiteral("iVBORwAB"), QJsonValue::Null}));

    // The total takes in the row that the list leaves out: 42.5 + 45 + 10 = 97.5. The 1 placed on
    // table 13 is not part of it.
    EXPECT_DOUBLE_EQ(column(open("dsTotalMesa", QJsonArray{12}), 0).at(0).toDouble(), 97.5);
    EXPECT_EQ(column(open("dsExisteMesa", QJsonArray{12}), 0).at(0), QJsonValue::Null); // no item numbers given
    // A total over no rows is still one row, holding null. A caller has to test the value and
    // cannot rely on the row count, unlike dsBloqueado below, which gives no row at all for an
    // unused table.
    EXPECT_EQ(column(open("dsTotalMesa", QJsonArray{99}), 0), (QJsonArray{QJsonValue::Null}));
    EXPECT_EQ(column(open("dsExisteMesa", QJsonArray{99}), 0), (QJsonArray{QJsonValue::Null}));
    EXPECT_TRUE(open("dsBloqueado", QJsonArray{99}).value(QLatin1String("rows")).toArray().isEmpty());

    // Fixed point columns carry their scale; a product with NENVIA null or 'SIM' is not offered.
    const QJsonObject stock = open("dsSaldo", QJsonArray{QStringLiteral("101")});
    EXPECT_EQ(stock.value(QLatin1String("columns")).toArray().at(0).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("decimal"));
    EXPECT_DOUBLE_EQ(column(stock, 0).at(0).toDouble(), 12.125);
    EXPECT_EQ(column(open("dsProdutos", QJsonArray{1}), 1), (QJsonArray{QStringLiteral("101")}));
}

TEST_F(DatasetProviders, TransfersOverviewAndCancellationFollowTheirStatements)
{
    // The two open rows carry different lock marks, which is what makes the overview list the
    // table twice. The third row is closed by the update below and serves as the row that
    // transfers and cancellations must leave alone.
    placeItem(1, "101", 10, "SIM");
    placeItem(1, "102", 20, "NAO");
    const int closed = placeItem(1, "101", 5);
    db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET STATUS = 'F' WHERE ID = ?"), {closed});
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_CABECALHO (MESA, STATUS) VALUES (1, 'F')"));
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_CABECALHO (MESA, STATUS) VALUES (1, 'A')"));

    // Two lock marks: the table is listed twice, each time with all its waiting rows.
    const QJsonObject overview = open("dsConsMesa", QJsonArray{QStringLiteral("A")});
    EXPECT_EQ(column(overview, 0), (QJsonArray{1, 1}));
    // The count is 2 although table 1 has three order rows: the closed one is left out. Each of
    // the two listings shows the full 2 and not the 1 row that carries its own mark.
    EXPECT_EQ(column(overview, 3), (QJsonArray{2, 2}));

    EXPECT_EQ(execute("dsTransfere", QJsonArray{7, 1}), 2); // open rows only
    EXPECT_EQ(execute("dsTransfere2", QJsonArray{7, 1}), 2); // every header
    // The closed row stays behind on table 1, while both headers, the closed one included, have
    // moved to table 7.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE MESA = 1")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_CABECALHO WHERE MESA = 7")).toInt(), 2);

    EXPECT_EQ(execute("dsCancela3", QJsonArray{7, QStringLiteral("A")}), 2);
    // Two headers stand on table 7 by now, but one was already 'F'. The cancellation asks for
    // status 'A', so it changes one header only.
    EXPECT_EQ(execute("dsCancela2", QJsonArray{7, QStringLiteral("A")}), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE STATUS = 'A'")).toInt(), 0);
}

TEST_F(DatasetProviders, RowsComeInPortionsWhileTheQueryStaysOpen)
{
    // In the positional form the second value is the number of rows wanted. Two of the three
    // groups are taken, so eof stays false and the query remains open for AS_DataRequest.
    const QJsonObject first = call("AS_GetRecords", QJsonArray{QStringLiteral("dsGrupos"), 2}).toObject();
    // Ordered by the database's binary collation: accented capitals come last.
    EXPECT_EQ(column(first, 1), (QJsonArray{QStringLiteral("BEBIDAS"), QStringLiteral("PIZZAS")}));
    EXPECT_FALSE(first.value(QLatin1String("eof")).toBool());

    // Continues the query opened above, found under a lower-case spelling of its name. Five rows
    // are asked for and one is left, so the portion is short and eof is true.
    const QJsonObject rest = call("AS_DataRequest", QJsonArray{QStringLiteral("dsgrupos"), 5}).toObject();
    EXPECT_EQ(column(rest, 1), (QJsonArray{QStringLiteral("ÁGUAS")}));
    EXPECT_TRUE(rest.value(QLatin1String("eof")).toBool());
    // Reaching the end closes the query. A further request is refused with an error and does not
    // return an empty portion, so a client has to stop as soon as it sees eof.
    EXPECT_EQ(errorOf(*client, op("AS_DataRequest"), QJsonArray{QStringLiteral("dsGrupos")}),
              QStringLiteral("Provider dsGrupos has no open rows; open it first"));

    // Exactly as many rows as asked for: the end is known without another request.
    const QJsonObject exact = call("AS_GetRecords", QJsonArray{QStringLiteral("dsGrupos"), 3}).toObject();
    EXPECT_EQ(column(exact, 0).size(), 3);
    EXPECT_TRUE(exact.value(QLatin1String("eof")).toBool());

    // A row request opens the provider again from its first row and is complete with that row: eof
    // is true although two more groups exist. It leaves nothing for a later AS_DataRequest to
    // fetch.
    const QJsonObject one = call("AS_RowRequest", QJsonArray{QStringLiteral("dsGrupos")}).toObject();
    EXPECT_EQ(column(one, 1), (QJsonArray{QStringLiteral("BEBIDAS")}));
    EXPECT_TRUE(one.value(QLatin1String("eof")).toBool());
    // A count of 0 differs from -1: it returns the two column descriptions and no rows, whereas -1
    // asks for all rows.
    const QJsonObject columnsOnly = call("AS_GetRecords", QJsonArray{QStringLiteral("dsGrupos"), 0}).toObject();
    EXPECT_EQ(columnsOnly.value(QLatin1String("columns")).toArray().size(), 2);
    EXPECT_TRUE(columnsOnly.value(QLatin1String("rows")).toArray().isEmpty());
}

TEST_F(DatasetProviders, SentBackChangesAreWrittenByTheirFormerValues)
{
    // With the default of -1 for the allowed errors, failures are collected and the remaining
    // changes still run. A value of 0 ends the delta at its first failure.
    auto apply = [&](const QJsonArray &delta, int maxErrors = -1) {
        return call("AS_ApplyUpdates", QJsonArray{QStringLiteral("dsGrupos"), delta, maxErrors}).toObject();
    };
    // Builds one change with all three keys present. An insert simply has an empty "old" and a
    // delete an empty "new".
    auto change = [](const char *action, const QJsonObject &oldValues, const QJsonObject &newValues) {
        return QJsonObject{{QStringLiteral("action"), QLatin1String(action)},
                           {QStringLiteral("old"), oldValues},
                           {QStringLiteral("new"), newValues}};
    };
    // The group as the tablet first read it. The same values are used again after the first delta
    // has renamed the group, and by then they describe a row that no longer exists in that form.
    const QJsonObject pizzas{{QStringLiteral("ID"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("PIZZAS")}};

    // An update, an insert and a delete travel in one delta and are counted together as three
    // applied changes. The lower-case "descricao" shows that field names are matched without
    // regard to case.
    QJsonObject result =
        apply({change("update", pizzas, {{QStringLiteral("descricao"), QStringLiteral("PIZZAS GRANDES")}}),
               change("insert", {}, {{QStringLiteral("ID"), 9}, {QStringLiteral("DESCRICAO"), QStringLiteral("LANCHES")}}),
               change("delete", {{QStringLiteral("ID"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("BEBIDAS")}}, {})});
    EXPECT_EQ(result.value(QLatin1String("applied")).toInt(), 3) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(result.value(QLatin1String("errorCount")).toInt(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT ID, DESCRICAO FROM TBGRUPOS ORDER BY ID")),
              (QList<QVariantList>{
                  {1, QStringLiteral("PIZZAS GRANDES")}, {3, QStringLiteral("ÁGUAS")}, {9, QStringLiteral("LANCHES")}}));

    // A row changed by someone else since it was read, an unknown column, a
    // malformed value: each fails alone; with MaxErrors 0 the first failure stops the rest.
    result = apply({change("update", pizzas, {{QStringLiteral("DESCRICAO"), QStringLiteral("X")}}),
                    change("update", {{QStringLiteral("ID"), 3}}, {{QStringLiteral("NOPE"), 1}}),
                    change("update", {{QStringLiteral("ID"), 3}}, {{QStringLiteral("ID"), QStringLiteral("three")}}),
                    change("delete", {{QStringLiteral("ID"), 9}}, {})});
    // The one change applied is the delete of group 9, which stands last. It runs even though the
    // three changes before it failed, because no error limit was set.
    EXPECT_EQ(result.value(QLatin1String("applied")).toInt(), 1);
    const QJsonArray errors = result.value(QLatin1String("errors")).toArray();
    ASSERT_EQ(errors.size(), 3);
    // The former values are ID 1 with the name PIZZAS, but the first delta renamed that group to
    // PIZZAS GRANDES. The search by former values therefore finds no row, and this is how a change
    // made by somebody else shows up.
    EXPECT_EQ(errors.at(0).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("Record not found or changed by another user"));
    EXPECT_EQ(errors.at(1).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("Field 'NOPE' not found in dsGrupos"));
    EXPECT_EQ(errors.at(2).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("Field 'ID': a whole number expected, got \"three\""));
    // Groups 1 and 3 remain: 2 was deleted by the first delta and 9 by the second.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBGRUPOS")).toInt(), 2);

    // Gives group 10 the same description as group 3, so a change that names only the description
    // as its former value matches two rows.
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (10, 'ÁGUAS')"));
    result = apply({change("update", {{QStringLiteral("DESCRICAO"), QStringLiteral("ÁGUAS")}},
                           {{QStringLiteral("DESCRICAO"), QStringLiteral("Y")}}),
                    change("delete", {{QStringLiteral("ID"), 10}}, {})},
                   0);
    EXPECT_EQ(result.value(QLatin1String("applied")).toInt(), 0);
    EXPECT_EQ(result.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("More than one record matches the former values; nothing was changed"));
    // Both rows still carry the name, which proves two things: the ambiguous update changed
    // neither of them, and the delete of group 10 behind it did not run, since the error limit of
    // 0 had ended the delta.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBGRUPOS WHERE DESCRICAO = 'ÁGUAS'")).toInt(), 2);

    // The provider itself is refused, so the error comes even for a delta without changes.
    EXPECT_EQ(errorOf(*client, op("AS_ApplyUpdates"), QJsonArray{QStringLiteral("dsDeletaItem"), QJsonArray{}}),
              QStringLiteral("Provider dsDeletaItem returns no rows; there are no rows to update"));
}

TEST_F(DatasetProviders, BadRequestsFailAloneAndTheSessionGoesOn)
{
    // The arrays follow each method's own order: provider, count and parameters for AS_GetRecords,
    // but provider, parameters and command text for AS_Execute. The -1 in the former asks for all
    // rows and is needed to reach the parameters behind it.
    const struct {
        const char *method;
        QJsonValue params;
        const char *message;
    } cases[] = {
        {"AS_GetRecords", QJsonArray{QStringLiteral("dsNada")}, "Provider not exported: dsNada"},
        {"AS_GetParams", QJsonArray{QStringLiteral("dsNada")}, "Provider not exported: dsNada"},
        {"AS_Execute", QJsonArray{QStringLiteral("dsNada")}, "Provider not exported: dsNada"},
        {"AS_GetRecords",
         QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")},
                     {QStringLiteral("CommandText"), QStringLiteral("select * from tbvendedores")}},
         "CommandText changes are not allowed"},
        {"AS_Execute", QJsonArray{QStringLiteral("dsGrupos"), QJsonValue(), QStringLiteral("delete from tbgrupos")},
         "CommandText changes are not allowed"},
        {"AS_GetRecords", QJsonArray{QStringLiteral("dsProdutos"), -1, QJsonArray{QStringLiteral("abc")}},
         "Parameter P1: 'abc' is not a valid integer value"},
        {"AS_GetRecords", QJsonArray{QStringLiteral("dsProdutos"), -1, QJsonObject{{QStringLiteral("p9"), 1}}},
         "Parameter 'p9' not found"},
        {"AS_GetRecords", QJsonArray{QStringLiteral("dsProdutos"), -1, QJsonArray{1, 2}},
         "Provider dsProdutos takes 1 parameter(s), 2 given"},
        {"AS_GetRecords", QJsonArray{QStringLiteral("dsProdutos"), -1, QStringLiteral("p1=1")},
         "Params must be an object of parameter names or an array in declared order"},
    };
    // All cases run on the same client, so each one also checks that the refusal before it left
    // the session usable.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(*client, op(c.method), c.params), QLatin1String(c.message)) << c.method;

    // A database error reaches the tablet with the database's text; work done before stays.
    // (Kitchen orders split by group and no station on this computer: the run prints nothing.)
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO) VALUES ('SIM')"));
    EXPECT_EQ(execute("dsImprime", QJsonArray{5}), 1);
    // The code of 30 nines is longer than its column, so the engine rejects the insert with a
    // truncation error of its own. Only part of that text is compared.
    const QString failure = errorOf(
        *client, op("AS_Execute"),
        QJsonArray{QStringLiteral("dsHistorico"), QJsonObject{{QStringLiteral("pCODIGO"), QString(30, QLatin1Char('9'))}}});
    EXPECT_TRUE(failure.contains(QStringLiteral("truncation"), Qt::CaseInsensitive)) << failure.toStdString();
    // The print request written before the failed call is still there: each AS_Execute stands
    // alone, and a later failure does not undo an earlier one. DataSetProvider1, run next without
    // parameters, then empties the table.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 1);
    EXPECT_EQ(execute("DataSetProvider1", QJsonValue()), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 0);
}

TEST_F(DatasetProviders, ExtrasStockAndTheRemainingProvidersDoWhatTheirStatementsSay)
{
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO, VENDA) VALUES ('501', 'BORDA CATUPIRY', 5.5)"));
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('601', 'CEBOLA')"));
    db.exec(QStringLiteral("INSERT INTO TBITENSACRESCIMO (CODIGO, ACRESCIMO, CODPRODUTO) VALUES ('501', 5.5, '101')"));
    // This offer has no price. In SQL, joining text with null gives null, which is why the second
    // label expected below is null and not a label with 0.00.
    db.exec(QStringLiteral("INSERT INTO TBITENSACRESCIMO (CODIGO, ACRESCIMO, CODPRODUTO) VALUES ('601', NULL, '101')"));
    db.exec(QStringLiteral("INSERT INTO TBITENRECEITA (IDRECEITA, CODIGO) VALUES (7, '601')"));
    db.exec(QStringLiteral("INSERT INTO TBCATEGORIA (DESCRICAO) VALUES ('BORDAS')"));
    db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (3, 'JOÃO')"));
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, CORTE) VALUES ('SIM', 'NAO')"));
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA (NPREVENDA) VALUES (77)"));

    // Offers with their labels; a null price gives a null label.
    const QJsonObject offers = open("dspAdicionais", QJsonArray{QStringLiteral("101")});
    EXPECT_EQ(column(offers, 3), (QJsonArray{QStringLiteral("Valor Adicional: 5.50"), QJsonValue::Null}));
    EXPECT_EQ(column(open("dspConsRet", QJsonArray{7}), 0), (QJsonArray{QStringLiteral("CEBOLA")}));
    EXPECT_EQ(column(open("dspGrupoAdic", QJsonValue()), 1), (QJsonArray{QStringLiteral("BORDAS")}));
    EXPECT_EQ(column(open("dspConsVendedor", QJsonArray{3}), 0), (QJsonArray{QStringLiteral("JOÃO")}));
    EXPECT_EQ(column(open("dspParam", QJsonValue()), 0), (QJsonArray{QStringLiteral("SIM")}));

    // An extra and a removal on an order row, its extras value, then one removed again.
    const int item = placeItem(4, "101", 42.5);
    // placeItem writes SEL 'S', the very value a reprint sets. It is changed to 'N' first so that
    // the reprint further down has something visible to do.
    db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL = 'N' WHERE ID = ?"), {item});
    // 'I' attaches an extra and 'E' a removal. The removal carries the price 0, which gives the
    // label 0.00, unlike the null price among the offers.
    execute("dspInsereAdic", QJsonArray{QStringLiteral("I"), QStringLiteral("501"), 5.5, item, QStringLiteral("101")});
    execute("dspInsereAdic", QJsonArray{QStringLiteral("E"), QStringLiteral("601"), 0, item, QStringLiteral("101")});
    const QJsonObject attached = open("dspConsAdic", QJsonArray{item});
    EXPECT_EQ(column(attached, 3), (QJsonArray{QStringLiteral("I"), QStringLiteral("E")}));
    EXPECT_EQ(column(attached, 5),
              (QJsonArray{QStringLiteral("Valor Adicional: 5.50"), QStringLiteral("Valor Adicional: 0.00")}));
    EXPECT_EQ(execute("dspAltAdic", QJsonArray{5.5, item}), 1);
    // Column 0 of the attached rows is their own ID, and element 1 is the removal. Deleting it has
    // to leave only the 'I' row.
    EXPECT_EQ(execute("dspDeletaAdic", QJsonArray{column(attached, 0).at(1)}), 1)
        << QJsonDocument(attached).toJson().toStdString() << db.rows(QStringLiteral("SELECT ID, TIPO FROM TBADICIONAIS")).size();
    EXPECT_EQ(column(open("dspConsAdic", QJsonArray{item}), 3), (QJsonArray{QStringLiteral("I")}))
        << db.rows(QStringLiteral("SELECT ID, TIPO FROM TBADICIONAIS")).size();
    // The row's total of 42.5 and the 5.5 written by dspAltAdic make 48.0. This has to be read
    // before the next item is placed on table 4, whose 45 would be added to the sum.
    EXPECT_DOUBLE_EQ(column(open("dspTotMesa", QJsonArray{QStringLiteral("A"), 4}), 2).at(0).toDouble(), 48.0);

    // Reprint makes a printed row wait for the kitchen again; half-and-half changes five columns.
    EXPECT_EQ(execute("dspReimp", QJsonArray{item}), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = ?"), {item}).toString(),
              QStringLiteral("S"));
    const int half = placeItem(4, "102", 45);
    // The parameters are positional: VALOR, TOTAL, MEIAPIZZA, IDPIZZA and QTDE, then the ID of the
    // row to change. IDPIZZA takes the ID of the other half's order row.
    EXPECT_EQ(execute("dspAltMeia", QJsonArray{22.5, 22.5, QStringLiteral("SIM"), item, 0.5, half}), 1);
    EXPECT_EQ(
        db.rows(QStringLiteral("SELECT VALOR, TOTAL, MEIAPIZZA, IDPIZZA, QTDE FROM TBCOMANDA_DETALHE WHERE ID = ?"), {half}),
        (QList<QVariantList>{{22.5, 22.5, QStringLiteral("SIM"), item, 0.5}}));
    EXPECT_EQ(execute("dsDeletaItem", QJsonArray{half}), 1);
    EXPECT_EQ(execute("dsCancela", QJsonArray{77}), 1);

    // A stock count: the product's stock and average cost, and its history row.
    EXPECT_EQ(execute("dsInventario", QJsonArray{QStringLiteral("20,5"), 3.25, QStringLiteral("101")}), 1);
    EXPECT_EQ(execute("dsHistorico",
                      QJsonObject{{QStringLiteral("pDATA"), QStringLiteral("2026-12-16")},
                                  {QStringLiteral("pCODIGO"), QStringLiteral("101")},
                                  {QStringLiteral("pESTANTERIOR"), 12.125},
                                  {QStringLiteral("pESTATUAL"), 20.5},
                                  {QStringLiteral("pUSUARIO"), QStringLiteral("MARIA")}}),
              1);
    const QJsonObject stock = open("dsSaldo", QJsonArray{QStringLiteral("101")});
    EXPECT_DOUBLE_EQ(column(stock, 0).at(0).toDouble(), 20.5);
    EXPECT_DOUBLE_EQ(column(stock, 1).at(0).toDouble(), 3.25);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT USUARIO FROM TBINVENTARIO WHERE CODIGO = '101'")).toString(),
              QStringLiteral("MARIA"));
    // 30 February has the form of a date but is none, so it is refused by parameter name.
    EXPECT_EQ(
        errorOf(*client, op("AS_Execute"),
                QJsonArray{QStringLiteral("dsHistorico"), QJsonObject{{QStringLiteral("pDATA"), QStringLiteral("2026-02-30")}}}),
        QStringLiteral("Parameter PDATA: '2026-02-30' is not a valid date"));

    // Sent-back changes may only touch columns the provider returns from its own table.
    const QJsonObject change{
        {QStringLiteral("action"), QStringLiteral("update")},
        {QStringLiteral("old"), QJsonObject{{QStringLiteral("DESCRICAO"), QStringLiteral("PIZZA CALABRESA")}}},
        {QStringLiteral("new"), QJsonObject{{QStringLiteral("VENDA"), 1}}}};
    // VENDA is a real column of the product table, but dsSaldo does not return it. Fields are
    // looked up among the provider's own columns, so the change fails by name and the price stays
    // as it was.
    const QJsonObject refused = call("AS_ApplyUpdates", QJsonArray{QStringLiteral("dsSaldo"), QJsonArray{change}}).toObject();
    EXPECT_EQ(refused.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("Field 'VENDA' not found in dsSaldo"));
}

// Uses TEST with a suite name of its own because GoogleTest does not allow TEST and TEST_F in one
// suite. It needs no server: the providers work on a connection opened here.
TEST(DatasetProviderHooks, RunAfterTheRequestRowIsCommittedAndTheirFailureFailsTheRequest)
{
    test::TestDatabase db;
    data::DatabaseConnection connection({db.path(), test::TestDatabase::user(), test::TestDatabase::password()});
    QList<QPair<data::AfterExecute, QVariant>> seen;
    // Empty while the first requests run. Setting it later makes the same hook throw, so one
    // provider object covers both the successful and the failing case.
    QString failWith;
    QList<QVariant> slipHooks;
    // The hook receives the request's parameters under their declared names in capitals, whatever
    // form the caller used. Calls for slips are kept in a list of their own and return early,
    // since they have no request table to count in.
    server::DatasetProviders providers(connection, [&](data::AfterExecute which, const QHash<QString, QVariant> &params) {
        if (which == data::AfterExecute::Slips) {
            slipHooks.append(params.value(QStringLiteral("P1")));
            return;
        }
        // Another connection sees the request row: it was committed before the hook.
        const QString table = which == data::AfterExecute::Imprime ? QStringLiteral("TBIMPRIME") : QStringLiteral("TBIMPRIME1");
        seen.append({which,
                     db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE MESA = ?").arg(table),
                               {params.value(QStringLiteral("P1"))})});
        // Thrown only after the call was recorded, so a failing hook still leaves its entry in the
        // list.
        if (!failWith.isEmpty())
            throw Error(failWith);
    });

    providers.execute(QStringLiteral("dsImprime"), QJsonArray{8});
    // The table number is sent as the text "8" and the provider name in capitals. Both are
    // accepted, and the hook still finds the request row for table 8.
    providers.execute(QStringLiteral("DSPRESUMO"), QJsonArray{QStringLiteral("8"), 2, 0, 0, QStringLiteral("NAO")});
    // No order row with ID 1 was placed in this test, yet the hook runs: it follows the statement,
    // not the number of rows the statement changed.
    providers.execute(QStringLiteral("dsDeletaItem"), QJsonArray{1});
    ASSERT_EQ(slipHooks.size(), 1) << "a deleted row may need a slip";
    EXPECT_EQ(slipHooks.at(0).toInt(), 1);
    // Two entries, one for each print request. The deletion went to the slip list and must not
    // appear here.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0).first, data::AfterExecute::Imprime);
    EXPECT_EQ(seen.at(0).second.toInt(), 1);
    EXPECT_EQ(seen.at(1).first, data::AfterExecute::ImprimeMesa);
    EXPECT_EQ(seen.at(1).second.toInt(), 1);

    failWith = QStringLiteral("Porta não definida");
    try {
        providers.execute(QStringLiteral("dsImprime"), QJsonArray{9});
        ADD_FAILURE() << "the hook's failure did not fail the request";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), failWith);
    }
    // The request for table 9 failed, but its row stays, since it was committed before the hook
    // ran. Someone who repeats such a request adds a second row.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME WHERE MESA = 9")).toInt(), 1);
}

namespace {

// Inherits the seed rows, the running server and the client, and adds shortcuts for tests that
// look mostly at error texts and column descriptions.
class DatabaseTypes : public DatasetProviders {
protected:
    // Returns the error text, or "<no error>" when the call succeeds, so an unexpected success
    // shows up as a mismatch and not as an empty text.
    QString failure(const char *method, const QJsonValue &params) { return errorOf(*client, op(method), params); }
    QJsonObject apply(const char *provider, const QJsonObject &change)
    {
        return call("AS_ApplyUpdates", QJsonArray{QLatin1String(provider), QJsonArray{change}, -1}).toObject();
    }
    // Gives an empty string when the result lists no errors, because each missing step in the
    // chain yields an empty value. Tests compare with QString() to say that a change went through.
    static QString firstError(const QJsonObject &result)
    {
        return result.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString();
    }
    // A name that is not in the packet gives an empty object. Its type then reads as an empty text
    // and its size as 0, so the comparison fails with a plain difference.
    static QJsonObject columnNamed(const QJsonObject &packet, const char *name)
    {
        for (const QJsonValue &c : packet.value(QLatin1String("columns")).toArray())
            if (c.toObject().value(QLatin1String("name")).toString() == QLatin1String(name))
                return c.toObject();
        return {};
    }
};

TEST_F(DatabaseTypes, TextSizesAreInCharacters)
{
    db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (3, 'JOÃO')"));
    // The figures are the lengths the columns are declared with. Were they reported in bytes, they
    // would grow with the character set in use on the connection.
    const struct {
        const char *provider;
        QJsonValue params;
        const char *column;
        int size;
    } cases[] = {
        {"dsGrupos", QJsonValue(), "DESCRICAO", 60},    {"dsProdutos", QJsonArray{1}, "DESCRICAO", 150},
        {"dsProdutos", QJsonArray{1}, "CODIGO", 14},    {"dsProdutos", QJsonArray{1}, "UNIDADE", 3},
        {"dspConsVendedor", QJsonArray{3}, "NOME", 60},
    };
    for (const auto &c : cases) {
        const QJsonObject column = columnNamed(open(c.provider, c.params), c.column);
        EXPECT_EQ(column.value(QLatin1String("type")).toString(), QStringLiteral("text")) << c.provider << " " << c.column;
        EXPECT_EQ(column.value(QLatin1String("size")).toInt(), c.size) << c.provider << " " << c.column;
    }
}

TEST_F(DatabaseTypes, TextWindows1252CannotHoldIsStoredWithoutItsMarksOrAsAQuestionMark)
{
    // A letter with a mark loses the mark when its base letter fits: ő gives o, ź gives z. What
    // has no such base becomes a single question mark, and the emoji gives one as well although it
    // takes two UTF-16 units in a QString. The third text fits Windows-1252 completely and has to
    // come back unchanged.
    const struct {
        QString sent;
        QString stored;
    } cases[] = {
        {QStringLiteral("sem cebola 😀 ő"), QStringLiteral("sem cebola ? o")},
        // Ł has no decomposition: it is no letter with a mark, and becomes "?".
        {QStringLiteral("Łódź ǅ ș ű"), QStringLiteral("?ódz ? s u")},
        {QStringLiteral("ação à moda € “x” – … œ Š ž Ÿ"), QStringLiteral("ação à moda € “x” – … œ Š ž Ÿ")},
        {QStringLiteral("中"), QStringLiteral("?")},
    };
    int mesa = 30;
    for (const auto &c : cases) {
        // Each text goes to a table number of its own, so the lookup by MESA finds exactly one
        // row. GTIN 101 is needed for the second check: dsConsultaMesa leaves out rows whose
        // product does not exist.
        execute("dsVendeItem2",
                QJsonObject{{QStringLiteral("pMESA"), mesa},
                            {QStringLiteral("pDETALHEITEM"), c.sent},
                            {QStringLiteral("pPRODUTO"), c.sent},
                            {QStringLiteral("pSTATUS"), QStringLiteral("A")},
                            {QStringLiteral("pGTIN"), QStringLiteral("101")}});
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT DETALHEITEM FROM TBCOMANDA_DETALHE WHERE MESA = ?"), {mesa}).toString(),
                  c.stored)
            << c.sent.toStdString();
        // Read back through the server exactly as stored.
        const QJsonObject packet = open("dsConsultaMesa", QJsonArray{mesa});
        EXPECT_EQ(column(packet, 6), (QJsonArray{c.stored})) << c.sent.toStdString();
        ++mesa;
    }
}

TEST_F(DatabaseTypes, UntypedParametersTakeTheTypeOfTheValueAndNothingIsChangedSilently)
{
    const int item = placeItem(4, "101", 42.5);
    // The 1 is a marker. After all the refused calls it must still be there, which shows that none
    // of them reached the row.
    db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET ACRESCIMO = 1 WHERE ID = ?"), {item});
    // The parameters are the new value and then the row's ID. The large ID is 2^32 + 104, so
    // cutting it to 32 bits would aim the update at row 104. Rounding 501.6 would likewise pick a
    // row nobody named. Both have to be refused by parameter name.
    const struct {
        QJsonArray params;
        QString error;
    } refused[] = {
        // A text for a number: the engine's own conversion and its error.
        {QJsonArray{QStringLiteral("5,5"), item}, QStringLiteral("conversion error from string \"5,5\"")},
        {QJsonArray{QStringLiteral("abc"), item}, QStringLiteral("conversion error from string \"abc\"")},
        // A fraction for an integer, a number the type cannot hold.
        {QJsonArray{5.5, 501.6}, QStringLiteral("Parameter P2: 501.6 is not a whole number")},
        {QJsonArray{5.5, 4294967400.0}, QStringLiteral("Parameter P2: 4294967400 does not fit INTEGER")},
    };
    for (const auto &c : refused) {
        const QString error = failure("AS_Execute", QJsonArray{QStringLiteral("dspAltAdic"), c.params});
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ACRESCIMO FROM TBCOMANDA_DETALHE WHERE ID = ?"), {item}).toDouble(), 1.0);
    // The same rule holds when rows are read: table 12.7 is refused and not taken as table 12 or
    // 13.
    EXPECT_TRUE(failure("AS_GetRecords",
                        QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsTotalMesa")},
                                    {QStringLiteral("Params"), QJsonArray{12.7}}})
                    .contains(QStringLiteral("Parameter P1: 12.7 is not a whole number")));

    // What fits goes through: a text the engine reads as a number, whole numbers.
    EXPECT_EQ(execute("dspAltAdic", QJsonArray{QStringLiteral("5.5"), item}), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ACRESCIMO FROM TBCOMANDA_DETALHE WHERE ID = ?"), {item}).toDouble(), 5.5);
    // Here the ID travels as text and the value as a whole number. The engine turns the digits
    // into the integer it needs, just as it accepted "5.5" with a point above.
    EXPECT_EQ(execute("dspAltAdic", QJsonArray{2, QString::number(item)}), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ACRESCIMO FROM TBCOMANDA_DETALHE WHERE ID = ?"), {item}).toDouble(), 2.0);
}

// The tablet reads the engine's text exactly; the operator's log line of the
// same failure also names the statement that failed, on one line.
TEST_F(DatabaseTypes, ADatabaseErrorReachesTheTabletAsTheEnginesTextAndTheLogWithItsStatement)
{
    const int item = placeItem(4, "101", 42.5);
    // Created after the item is placed and before the failing call, so the search below deals with
    // this one failure. Exactly one matching line is expected.
    test::LogCapture log;
    const QString error =
        failure("AS_Execute", QJsonArray{QStringLiteral("dspAltAdic"), QJsonArray{QStringLiteral("abc"), item}});
    EXPECT_TRUE(error.contains(QStringLiteral("conversion error from string \"abc\""))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("statement"))) << error.toStdString();

    const QStringList lines = log.containing(QStringLiteral("AS_Execute failed"));
    ASSERT_EQ(lines.size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("conversion error from string"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[statement: "))
                && lines[0].contains(QStringLiteral("UPDATE TBCOMANDA_DETALHE")))
        << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QLatin1Char('\n')));
}

TEST_F(DatabaseTypes, NumbersATypeCannotHoldAreRefusedNamingTheFieldAndNothingRuns)
{
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, the ID of an existing group, so a
    // silent conversion would store a wrong but believable number.
    const QJsonObject tooBig{
        {QStringLiteral("action"), QStringLiteral("insert")},
        {QStringLiteral("new"),
         QJsonObject{{QStringLiteral("ID"), 4294967297.0}, {QStringLiteral("DESCRICAO"), QStringLiteral("X")}}}};
    EXPECT_EQ(firstError(apply("dsGrupos", tooBig)), QStringLiteral("Field 'ID': 4294967297 does not fit INTEGER"));
    const QJsonObject update{{QStringLiteral("action"), QStringLiteral("update")},
                             {QStringLiteral("old"), QJsonObject{{QStringLiteral("ID"), 1}}},
                             {QStringLiteral("new"), QJsonObject{{QStringLiteral("ID"), 4294967400.0}}}};
    EXPECT_EQ(firstError(apply("dsGrupos", update)), QStringLiteral("Field 'ID': 4294967400 does not fit INTEGER"));
    // Together the two counts show that nothing ran: no group beyond the three seeded ones exists,
    // and group 1 was not moved to another ID.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBGRUPOS WHERE ID > 3")).toInt(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBGRUPOS WHERE ID = 1")).toInt(), 1);

    // Parameters with a declared type have their own wording, with the value in quotes, unlike the
    // "does not fit INTEGER" given for fields and untyped parameters.
    EXPECT_EQ(
        failure("AS_Execute", QJsonArray{QStringLiteral("dsVendeItem2"), QJsonObject{{QStringLiteral("pMESA"), 4294967400.0}}}),
        QStringLiteral("Parameter PMESA: '4294967400' is not a valid integer value"));
    EXPECT_EQ(failure("AS_Execute", QJsonArray{QStringLiteral("dsInventario"), QJsonArray{1e16, 1, QStringLiteral("101")}}),
              QStringLiteral("Parameter P1: 1e+16 is out of range: a number may be at most 999999999,999 either way"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ESTOQUE FROM TBPRODUTO WHERE CODIGO = '101'")).toDouble(), 12.125);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE")).toInt(), 0);
}

TEST_F(DatabaseTypes, DecimalsTravelExactlyAsTheirScaledIntegers)
{
    // Each decimal is sent as a number, or as text with a comma or a point, and has to be read
    // back as the same double. ESTOQUE keeps three decimals and MEDIO four, so 0.0001 is the
    // smallest step the second column can show.
    const struct {
        QJsonValue estoque;
        QJsonValue medio;
        double readEstoque;
        double readMedio;
    } cases[] = {
        {0.7, 2.9, 0.7, 2.9},
        {QStringLiteral("0,7"), QStringLiteral("2.9"), 0.7, 2.9},
        {1234567.125, 0.0001, 1234567.125, 0.0001},
        {-3.3, 19.99, -3.3, 19.99},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(execute("dsInventario", QJsonArray{c.estoque, c.medio, QStringLiteral("101")}), 1);
        const QJsonObject stock = open("dsSaldo", QJsonArray{QStringLiteral("101")});
        // The very double nearest the decimal: 2.9, not 2.9000000000000004.
        EXPECT_EQ(column(stock, 0).at(0).toDouble(), c.readEstoque);
        EXPECT_EQ(column(stock, 1).at(0).toDouble(), c.readMedio);
        EXPECT_EQ(columnNamed(stock, "ESTOQUE").value(QLatin1String("type")).toString(), QStringLiteral("decimal"));
        EXPECT_EQ(columnNamed(stock, "MEDIO").value(QLatin1String("scale")).toInt(), 4);
    }
    // As a JSON text the tablet reads the number as written.
    const QByteArray json = QJsonDocument(open("dsSaldo", QJsonArray{QStringLiteral("101")})).toJson(QJsonDocument::Compact);
    // The last case above is still stored, so its two values open the row. The text comparison
    // would also catch extra digits that appear only when the number is written out.
    EXPECT_TRUE(json.contains("[-3.3,19.99,")) << json.toStdString();
}

// Values through the server into real columns and back, exactly: the
// stored digits are read as text by the database itself.
TEST_F(DatabaseTypes, ValuesTravelExactlyAtTheEdges)
{
    // The database casts the column to text, so the digits are compared without passing through a
    // double, which could not hold all 18 of them.
    const auto stored = [&](const char *column) {
        return db
            .scalar(
                QStringLiteral("SELECT CAST(%1 AS VARCHAR(40)) FROM TBPRODUTO WHERE CODIGO = '101'").arg(QLatin1String(column)))
            .toString();
    };
    // The row is identified by its description alone. The former stock is left out, so the calls
    // can follow one another without each having to know what the last one stored.
    const auto setStock = [&](const QJsonValue &estoque) {
        const QJsonObject change{
            {QStringLiteral("action"), QStringLiteral("update")},
            {QStringLiteral("old"), QJsonObject{{QStringLiteral("DESCRICAO"), QStringLiteral("PIZZA CALABRESA")}}},
            {QStringLiteral("new"), QJsonObject{{QStringLiteral("ESTOQUE"), estoque}}}};
        return firstError(apply("dsSaldo", change));
    };
    // ESTOQUE is NUMERIC(18,3), written back by a sent-back change.
    const struct {
        QJsonValue sent;
        const char *stored;
    } stock[] = {
        {QStringLiteral("999999999999999.999"), "999999999999999.999"}, // the column's extremes, as text
        {QStringLiteral("-999999999999999,999"), "-999999999999999.999"},
        {QStringLiteral("12345678901234.567"), "12345678901234.567"},
        {123456789012.345, "123456789012.345"}, // 15 digits as a JSON number
        {-99999999999.999, "-99999999999.999"},
        {0.30000000000000004, "0.300"}, // binary noise
        {1.0005, "1.001"}, // extra decimals, half away from zero
        {QStringLiteral("-2,0005"), "-2.001"},
    };
    for (const auto &c : stock) {
        EXPECT_EQ(setStock(c.sent), QString()) << c.stored;
        EXPECT_EQ(stored("ESTOQUE"), QLatin1String(c.stored));
    }
    // Beyond what the column holds, or no number: refused naming the field, nothing stored.
    EXPECT_EQ(setStock(QStringLiteral("10000000000000000")),
              QStringLiteral("Field 'ESTOQUE': 10000000000000000 does not fit BIGINT with 3 decimals"));
    EXPECT_EQ(setStock(QStringLiteral("0x10")), QStringLiteral("Field 'ESTOQUE': a number expected, got \"0x10\""));
    // Still the result of the last accepted case, so neither refusal touched the column.
    EXPECT_EQ(stored("ESTOQUE"), QStringLiteral("-2.001"));

    // Decimal parameters of a provider: rounded on their digits to the declared scale.
    ASSERT_EQ(execute("dsInventario", QJsonArray{0.30000000000000004, 1.00005, QStringLiteral("101")}), 1);
    EXPECT_EQ(stored("ESTOQUE"), QStringLiteral("0.300"));
    EXPECT_EQ(stored("MEDIO"), QStringLiteral("1.0001"));
    // The first value is the lowest one this provider accepts, since its limit is 999999999,999
    // either way. The second, -0,00005, is exactly half a step and moves away from zero to
    // -0.0001.
    ASSERT_EQ(
        execute("dsInventario", QJsonArray{QStringLiteral("-999999999,999"), QStringLiteral("-0,00005"), QStringLiteral("101")}),
        1);
    EXPECT_EQ(stored("ESTOQUE"), QStringLiteral("-999999999.999"));
    EXPECT_EQ(stored("MEDIO"), QStringLiteral("-0.0001"));

    // Read back: up to 15 significant digits exactly; beyond, the nearest
    // number JSON carries (12345678901234.567 stored by the sales system).
    db.exec(QStringLiteral("UPDATE TBPRODUTO SET ESTOQUE = 123456789012.345, MEDIO = 99999999999.9999 WHERE CODIGO = '101'"));
    QByteArray json = QJsonDocument(open("dsSaldo", QJsonArray{QStringLiteral("101")})).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(json.contains("[123456789012.345,99999999999.9999,")) << json.toStdString();
    // Stored with 17 significant digits. Near 1.2e13 neighbouring doubles are about 0.00195 apart,
    // and the one closest to .567 is .56640625. Its shortest distinct spelling ends in .566, which
    // is the text expected below.
    db.exec(QStringLiteral("UPDATE TBPRODUTO SET ESTOQUE = 12345678901234.567 WHERE CODIGO = '101'"));
    json = QJsonDocument(open("dsSaldo", QJsonArray{QStringLiteral("101")})).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(json.contains("[12345678901234.566,")) << json.toStdString();
}

TEST_F(DatabaseTypes, TextIsComposedAndIntegersAreDecimalDigitsOnly)
{
    // Decomposed accents (a letter and a combining mark) are stored as the
    // composed letter, not as the letter and a "?".
    const struct {
        QString sent;
        QString stored;
    } texts[] = {
        {QStringLiteral("cafe\u0301"), QStringLiteral("café")},
        {QStringLiteral("Ac\u0327ai\u0301 a\u0300 moda"), QStringLiteral("Açaí à moda")},
        {QStringLiteral("o\u030B"), QStringLiteral("o")}, // ő composed, then without its mark
    };
    int mesa = 40;
    for (const auto &c : texts) {
        execute("dsVendeItem2",
                QJsonObject{{QStringLiteral("pMESA"), mesa},
                            {QStringLiteral("pPRODUTO"), c.sent},
                            {QStringLiteral("pSTATUS"), QStringLiteral("A")}});
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT PRODUTO FROM TBCOMANDA_DETALHE WHERE MESA = ?"), {mesa}).toString(), c.stored);
        ++mesa;
    }
    // Taken after the accepted rows and compared again at the end, so an insert slipping through
    // any refused call below would change the count.
    const int stored = db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE")).toInt();

    // Hexadecimal, currency signs and booleans are no integers.
    const struct {
        QJsonValue sent;
        const char *error;
    } integers[] = {
        {QStringLiteral("0x10"), "Parameter PMESA: '0x10' is not a valid integer value"},
        {QStringLiteral("$10"), "Parameter PMESA: '$10' is not a valid integer value"},
        {true, "Parameter PMESA: 'true' is not a valid integer value"},
    };
    for (const auto &c : integers)
        EXPECT_EQ(
            failure("AS_Execute", QJsonArray{QStringLiteral("dsVendeItem2"), QJsonObject{{QStringLiteral("pMESA"), c.sent}}}),
            QLatin1String(c.error));
    // An untyped parameter keeps a boolean a boolean, which no number column takes.
    EXPECT_EQ(failure("AS_Execute", QJsonArray{QStringLiteral("dspDeletaAdic"), QJsonArray{true}}),
              QStringLiteral("Parameter P0: true does not fit INTEGER"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE")).toInt(), stored);
}

TEST_F(DatabaseTypes, AnExecutedProviderIsNeverRunByOpeningIt)
{
    const int item = placeItem(4, "101", 42.5);
    // One provider that deletes and one that inserts, each tried through both opening methods. The
    // parameters are valid, so it is the method and not the values that causes the refusal.
    const struct {
        const char *method;
        const char *provider;
        QJsonValue params;
    } cases[] = {
        {"AS_GetRecords", "dsDeletaItem", QJsonArray{item}},
        {"AS_RowRequest", "dsDeletaItem", QJsonArray{item}},
        {"AS_GetRecords", "dsImprime", QJsonArray{4}},
        {"AS_RowRequest", "dsImprime", QJsonArray{4}},
    };
    for (const auto &c : cases) {
        const QJsonObject request{{QStringLiteral("ProviderName"), QLatin1String(c.provider)},
                                  {QStringLiteral("Params"), c.params}};
        EXPECT_EQ(
            failure(c.method, request),
            QStringLiteral("Provider %1 changes data and returns no rows; run it with AS_Execute").arg(QLatin1String(c.provider)))
            << c.method;
    }
    // The order row is still there and no print request was written, which shows the refusal came
    // before the statement ran.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE ID = ?"), {item}).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 0);
}

TEST_F(DatabaseTypes, SentBackColumnsAreWrittenByTheirOriginNotTheirName)
{
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, GRUPO, DESCRICAO, VENDA, REVENDA) VALUES ('501', 1, 'BACON', 5, 0)"));
    // The price 5.5 sits in the table's ACRESCIMO column. The provider returns it under the alias
    // VALOR and uses the name ACRESCIMO for the computed label, so in this result a name and the
    // column it suggests do not belong together.
    db.exec(QStringLiteral("INSERT INTO TBITENSACRESCIMO (ID, CODIGO, ACRESCIMO, CODPRODUTO) VALUES (1, '501', 5.5, '101')"));
    // Former values as the tablet read them: the computed label and the
    // other table's description are not compared.
    const QJsonObject read{{QStringLiteral("ID"), 1},
                           {QStringLiteral("CODIGO"), QStringLiteral("501")},
                           {QStringLiteral("DESCRICAO"), QStringLiteral("changed meanwhile")},
                           {QStringLiteral("ACRESCIMO"), QStringLiteral("Valor Adicional: 5.50")},
                           {QStringLiteral("VALOR"), 5.5}};
    // The last member is the price expected in the table after the case. It stays at 6.25 for the
    // two refused changes, since the first case has already stored that value.
    const struct {
        QJsonObject newValues;
        QString error;
        double price;
    } cases[] = {
        // The alias writes its own column.
        {{{QStringLiteral("VALOR"), 6.25}}, QString(), 6.25},
        // A computed column and another table's column are refused by name.
        {{{QStringLiteral("ACRESCIMO"), 7}},
         QStringLiteral("Field 'ACRESCIMO' of dspAdicionais is computed or read from another table; it cannot be written"),
         6.25},
        {{{QStringLiteral("DESCRICAO"), QStringLiteral("X")}},
         QStringLiteral("Field 'DESCRICAO' of dspAdicionais is computed or read from another table; it cannot be written"),
         6.25},
    };
    QJsonObject former = read;
    for (const auto &c : cases) {
        const QJsonObject change{{QStringLiteral("action"), QStringLiteral("update")},
                                 {QStringLiteral("old"), former},
                                 {QStringLiteral("new"), c.newValues}};
        const QJsonObject result = apply("dspAdicionais", change);
        EXPECT_EQ(firstError(result), c.error) << QJsonDocument(result).toJson().toStdString();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT ACRESCIMO FROM TBITENSACRESCIMO WHERE ID = 1")).toDouble(), c.price);
        // Carries the stored price into the former values of the next case. With the old 5.5 the
        // former row would no longer match, and the case would not isolate the refusal of the
        // field.
        former.insert(QStringLiteral("VALOR"), c.price);
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT DESCRICAO FROM TBPRODUTO WHERE CODIGO = '501'")).toString(),
              QStringLiteral("BACON"));
}

TEST_F(DatabaseTypes, EachOpeningSeesWhatAnotherSessionCommittedAndAnOpenPortionKeepsItsCursor)
{
    // A second client is a second session on the same server, so its commits are those of another
    // tablet.
    auto other = test::connectClient(server.port());
    const QJsonObject first = open("dsGrupos");
    EXPECT_EQ(first.value(QLatin1String("rows")).toArray().size(), 3);

    // A portion left open on this session while the other session changes rows.
    const QJsonObject portion =
        call("AS_GetRecords",
             QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}, {QStringLiteral("Count"), 1}})
            .toObject();
    ASSERT_FALSE(portion.value(QLatin1String("eof")).toBool());
    const QJsonObject insert{
        {QStringLiteral("action"), QStringLiteral("insert")},
        {QStringLiteral("new"), QJsonObject{{QStringLiteral("ID"), 7}, {QStringLiteral("DESCRICAO"), QStringLiteral("SUCOS")}}}};
    const QJsonObject applied =
        other->call(op("AS_ApplyUpdates"), QJsonArray{QStringLiteral("dsGrupos"), QJsonArray{insert}, -1}).toObject();
    ASSERT_EQ(applied.value(QLatin1String("applied")).toInt(), 1);
    const QJsonObject rest = call("AS_DataRequest", QJsonArray{QStringLiteral("dsGrupos"), -1}).toObject();
    EXPECT_TRUE(rest.value(QLatin1String("eof")).toBool());
    // Two seeded groups were still to come. Whether the open query also shows the new one is left
    // open, so the check accepts two or more; what matters is that the cursor survived the other
    // session's commit.
    EXPECT_GE(rest.value(QLatin1String("rows")).toArray().size(), 2);

    // Opened again: the committed row is there, for this session and the other.
    EXPECT_EQ(open("dsGrupos").value(QLatin1String("rows")).toArray().size(), 4);
    const QJsonObject seenByOther =
        other->call(op("AS_GetRecords"), QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}}).toObject();
    EXPECT_EQ(seenByOther.value(QLatin1String("rows")).toArray().size(), 4);
}

} // namespace
