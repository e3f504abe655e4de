// Lookups on a real database built from the schema, with small fixtures.

#include "data/DatabaseConnection.h"
#include "methods/Lookups.h"
#include "support/TestDatabase.h"

#include "common/Error.h"

#include <gtest/gtest.h>

using namespace comanda;

namespace {

// The lookups are run on a database that each test fills for itself. A test writes rows through
// db, calls a function of methods on conexao, which is opened on the same path, and compares the
// result, so the inserts must come before the call that should see them. The name test at the end
// takes no connection and stands outside the fixture.
class Lookups : public ::testing::Test {
protected:
    test::TestDatabase db;
    // Must stay below db: members are built in order of declaration and this one reads db.path().
    data::DatabaseConnection conexao{{db.path(), test::TestDatabase::user(), test::TestDatabase::password()}};

    void addStation(const QString &caminho, const QString &grupo, const QString &computador = QStringLiteral("PC1"))
    {
        db.exec(
            QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '0', 'NAO', ?, ?, 'ppTexto', '9600', 'NAO')"),
            {computador, caminho, grupo});
    }
    // The defaults 'A' and 'S' make a row that counts as pending; a test changes one of them to
    // take the row out of the count.
    void addRow(int mesa, int grupo, const QString &status = QStringLiteral("A"), const QString &sel = QStringLiteral("S"))
    {
        db.exec(QStringLiteral(
                    "INSERT INTO TBCOMANDA_DETALHE (MESA, CODGRUPO, STATUS, SEL, QTDE, PRODUTO) VALUES (?, ?, ?, ?, 1, 'X')"),
                {mesa, grupo, status, sel});
    }
};

TEST_F(Lookups, QuantidadeItensGrupoCountsPendingRowsOncePerMatchingStationRow)
{
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));
    addStation(QStringLiteral("P"), QStringLiteral("PIZZAS"));
    addStation(QStringLiteral("Q"), QStringLiteral("BEBIDAS"));
    for (int i = 0; i < 3; ++i)
        addRow(10, 1);
    addRow(10, 2);
    addRow(10, 1, QStringLiteral("A"), QStringLiteral("N")); // printed
    addRow(10, 1, QStringLiteral("F"), QStringLiteral("S")); // closed
    addRow(11, 1); // another table

    EXPECT_EQ(methods::QuantidadeItensGrupo(conexao, QStringLiteral("P"), 10), 3);
    EXPECT_EQ(methods::QuantidadeItensGrupo(conexao, QStringLiteral("Q"), 10), 1);
    EXPECT_EQ(methods::QuantidadeItensGrupo(conexao, QStringLiteral("NONE"), 10), 0);
    EXPECT_EQ(methods::QuantidadeItensGrupo(conexao, QStringLiteral("P"), 99), 0);

    // A second station row (even of another computer) routing the group to P counts each row again.
    addStation(QStringLiteral("P"), QStringLiteral("PIZZAS"), QStringLiteral("PC2"));
    // Three pending rows of group 1 times two station rows for PIZZAS at P give 6.
    EXPECT_EQ(methods::QuantidadeItensGrupo(conexao, QStringLiteral("P"), 10), 6);
}

TEST_F(Lookups, ValorAdiantamentoSumsOnlyOpenAdvancePayments)
{
    // Asked before any insert: a sum over no rows has to arrive as 0.0.
    EXPECT_EQ(methods::ValorAdiantamento(conexao, 4), 0.0);
    db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (4, 10, 'A')"));
    db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (4, 15, 'A')"));
    db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (4, 5, 'F')"));
    db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (5, 7, 'A')"));
    // 10 + 15; the 5 is left out by its status 'F' and the 7 by its table.
    EXPECT_EQ(methods::ValorAdiantamento(conexao, 4), 25.0);
}

TEST_F(Lookups, ConsultaFormaPgtoReadsTheRecordOrGivesTheEmptyOne)
{
    // BANCO is stored as NULL and TIPO is not given, to show that they read back as an empty text
    // and 0.
    db.exec(QStringLiteral(
        "INSERT INTO TBFORMAPGTO (ID, DESCRICAO, PARCELA, PORC, BANCO) VALUES (3, 'Cartão de crédito', 2, 2.5, NULL)"));
    const methods::TConsultaFPgto found = methods::ConsultaFormaPgto(conexao, 3);
    EXPECT_EQ(found.ID, 3);
    EXPECT_EQ(found.DESCRICAO, QStringLiteral("Cartão de crédito"));
    EXPECT_EQ(found.PARCELA, 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(found.PORC), 2.5);
    EXPECT_EQ(found.BANCO, QString());
    EXPECT_EQ(found.TIPO, 0);

    // An unknown ID is no error: the caller gets a record with ID 0.
    const methods::TConsultaFPgto missing = methods::ConsultaFormaPgto(conexao, 42);
    EXPECT_EQ(missing.ID, 0);
    EXPECT_TRUE(missing.DESCRICAO.isEmpty());
}

TEST_F(Lookups, ADatabaseErrorReachesTheCallerWithTheDatabaseText)
{
    db.exec(QStringLiteral("DROP TABLE TBANTECIPADO"));
    try {
        methods::ValorAdiantamento(conexao, 1);
        // FAIL also leaves the test, so a call that does not throw cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("TBANTECIPADO"))) << e.message().toStdString();
    }
}

TEST(NomePC, IsTheConfiguredNameOrTheHostName)
{
    EXPECT_EQ(methods::NomePC(QStringLiteral("CAIXA01")), QStringLiteral("CAIXA01"));
    // The host name differs between machines, so it can only be checked for not being empty.
    EXPECT_FALSE(methods::NomePC().isEmpty());
}

} // namespace
