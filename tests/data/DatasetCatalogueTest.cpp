// The catalogue of remote datasets against the real schema.

#include "data/DatabaseConnection.h"
#include "data/DatasetCatalogue.h"
#include "data/Query.h"
#include "common/Error.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::data;

// Adding or removing a provider means changing the count here, and the first or last name if the
// new one sorts there.
TEST(DatasetCatalogue, HoldsTheThirtyFourProvidersFoundInAnyLetterCase)
{
    const QStringList names = providerNames();
    ASSERT_EQ(names.size(), 34);
    EXPECT_EQ(names.first(), QStringLiteral("DataSetProvider1"));
    EXPECT_EQ(names.last(), QStringLiteral("dsVendeItem2"));
    // Strictly less, ignoring case, means the names are sorted and no two differ only in their
    // letter case, which a lookup in any case could not tell apart.
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LT(names.at(i - 1).compare(names.at(i), Qt::CaseInsensitive), 0);

    const ProviderEntry *entry = findProvider(QStringLiteral("DSPALTADIC"));
    ASSERT_NE(entry, nullptr);
    // The entry carries its own spelling, not the one that was asked for.
    EXPECT_EQ(entry->provider, QStringLiteral("dspAltAdic"));
    EXPECT_EQ(entry->query, QStringLiteral("sqlAltAcre"));
    // An unknown name gives null and no exception, so callers have to test the pointer.
    EXPECT_EQ(findProvider(QStringLiteral("dsNothing")), nullptr);

    EXPECT_EQ(findProvider(QStringLiteral("dsImprime"))->afterExecute, AfterExecute::Imprime);
    EXPECT_EQ(findProvider(QStringLiteral("dspResumo"))->afterExecute, AfterExecute::ImprimeMesa);
    for (const char *changing : {"dsDeletaItem", "dspAltMeia", "dsTransfere"})
        EXPECT_EQ(findProvider(QString::fromLatin1(changing))->afterExecute, AfterExecute::Slips) << changing;
    int hooks = 0;
    // Each comparison adds 1 when true. The five providers checked above, one Imprime, one
    // ImprimeMesa and three Slips, make up the whole sum, so a hook on any further entry fails
    // here.
    for (const ProviderEntry &e : datasetCatalogue())
        hooks += e.afterExecute != AfterExecute::None;
    EXPECT_EQ(hooks, 5);
}

TEST(DatasetCatalogue, KeepsStatementTextsExactly)
{
    // The comparison covers every character, including CR LF line ends, runs of blanks and a
    // closing semicolon, so even tidying the layout of a statement fails the test.
    EXPECT_EQ(findProvider(QStringLiteral("dsTotalMesa"))->sql,
              QStringLiteral("select sum(D.total) as total\r\n       \r\nfrom tbcomanda_detalhe D\r\n"
                             "where D.mesa =:p1 and\r\n      D.status = 'A'"));
    EXPECT_EQ(findProvider(QStringLiteral("dsConsMesa"))->sql,
              QStringLiteral("SELECT D.MESA,D.BLOQUEADO,Sum(D.TOTAL+D.ACRESCIMO) As Total,\r\n"
                             "(SELECT COUNT(V.ID) AS TOTAL FROM TBCOMANDA_DETALHE V WHERE V.MESA =D.MESA AND "
                             "V.STATUS =:p1 AND V.SEL='S') AS FALTA \r\n"
                             "FROM TBCOMANDA_DETALHE D WHERE D.STATUS=:p1 GROUP BY D.MESA,D.BLOQUEADO"));
    EXPECT_EQ(findProvider(QStringLiteral("dsCancela2"))->sql,
              QStringLiteral("UPDATE  TBCOMANDA_CABECALHO SET STATUS='F' WHERE MESA=:p1 AND STATUS=:p2"));
    EXPECT_EQ(findProvider(QStringLiteral("dsTransfere"))->sql,
              QStringLiteral("update tbcomanda_detalhe set mesa=:p1 where mesa=:p2 and status='A';"));
}

TEST(DatasetCatalogue, DeclaresParametersInOrderWithTypesAndSizes)
{
    // The declared order is not the order of the names: P1 comes first and P0 last.
    const auto &alt = findProvider(QStringLiteral("dspAltMeia"))->params;
    ASSERT_EQ(alt.size(), 6);
    EXPECT_EQ(alt.at(0).name, QStringLiteral("P1"));
    EXPECT_EQ(alt.at(2).type, ParamType::Text);
    EXPECT_EQ(alt.at(2).size, 3);
    EXPECT_EQ(alt.at(5).name, QStringLiteral("P0"));
    EXPECT_EQ(alt.at(5).type, ParamType::Integer);

    const auto &inventory = findProvider(QStringLiteral("dsInventario"))->params;
    ASSERT_EQ(inventory.size(), 3);
    EXPECT_EQ(inventory.at(1).type, ParamType::Decimal);
    // Precision 18 with scale 4 leaves 14 digits before the decimal point.
    EXPECT_EQ(inventory.at(1).precision, 18);
    EXPECT_EQ(inventory.at(1).scale, 4);

    EXPECT_EQ(findProvider(QStringLiteral("dsVendeItem2"))->params.size(), 23);
    EXPECT_TRUE(findProvider(QStringLiteral("dsGrupos"))->params.isEmpty());
    EXPECT_EQ(findProvider(QStringLiteral("dsTotalMesa"))->params.at(0).type, ParamType::Untyped);

    // Every parameter a statement names is declared, and every declared one is used.
    for (const ProviderEntry &e : datasetCatalogue()) {
        // Checks both directions with exact, case-sensitive names. A marker used twice, as :p1 in
        // dsConsMesa, needs only one declaration.
        const SqlText text(e.sql);
        for (const QString &marker : text.markers()) {
            bool declared = false;
            for (const ParamSpec &p : e.params)
                declared = declared || p.name == marker;
            EXPECT_TRUE(declared) << e.provider.toStdString() << " " << marker.toStdString();
        }
        for (const ParamSpec &p : e.params)
            EXPECT_TRUE(text.markers().contains(p.name)) << e.provider.toStdString() << " " << p.name.toStdString();
    }
}

// Runs each statement of the catalogue past a real test database, so a misspelt table or column
// shows up here. No parameter gets a value.
TEST(DatasetCatalogue, EveryStatementIsAcceptedByTheDatabase)
{
    test::TestDatabase db;
    DatabaseConnection connection({db.path(), test::TestDatabase::user(), test::TestDatabase::password()});
    for (const ProviderEntry &e : datasetCatalogue()) {
        Query query(connection, e.sql, e.params);
        try {
            // Prepared: the engine describes what it returns.
            EXPECT_EQ(query.returnsRows(), e.kind == ProviderKind::Rows) << e.provider.toStdString();
        } catch (const Error &error) {
            // An Error from returnsRows() is recorded with the provider's name, and the loop goes
            // on, so one run lists all such statements.
            ADD_FAILURE() << e.provider.toStdString() << ": " << error.message().toStdString();
        }
    }
}
