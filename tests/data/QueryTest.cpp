// Statements with named parameters on a real database.

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "data/SqlParameters.h"
#include "support/TestDatabase.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::data;

namespace {

// Follows a statement from its text to its rows, first the parts that need no database, then the
// whole on a real one. SqlText replaces named parameters with question marks and lists their names
// in marker order, and convertParameter brings a value to its declared type or throws an Error
// that names the parameter. A Query joins a connection, a statement and optional parameter specs,
// and is used in the order setParam, open, next, field, close, or setParam and execute when it
// yields no rows. The Queries fixture gives each of its tests a database of its own, so rows from
// one never show in another.
TEST(SqlText, TurnsNamedParametersIntoMarkersOutsideLiteralsAndComments)
{
    // Names come out in upper case and a repeated name is listed again: :p1 and :P1 give P1 twice,
    // one entry per question mark. The dash comment ends at the line break, so :w stays text while
    // :pMESA_2 after it is a parameter.
    const SqlText text(QStringLiteral("SELECT ':x' AS A, \":y\" FROM T /* :z */ WHERE M=:p1 AND N=:P1 -- :w\n AND K=:pMESA_2"));
    EXPECT_EQ(text.positional(), QStringLiteral("SELECT ':x' AS A, \":y\" FROM T /* :z */ WHERE M=? AND N=? -- :w\n AND K=?"));
    EXPECT_EQ(text.markers(), (QList<QString>{QStringLiteral("P1"), QStringLiteral("P1"), QStringLiteral("PMESA_2")}));

    // The doubled quote does not end the literal, so :no is still inside it and A is the only
    // marker.
    const SqlText quotes(QStringLiteral("SELECT 'it''s :no' FROM T WHERE A=:a"));
    EXPECT_EQ(quotes.markers(), (QList<QString>{QStringLiteral("A")}));

    // Lone dashes, slashes and colons are plain text; a literal left open
    // runs to the end.
    const SqlText plain(QStringLiteral("SELECT A-B/2, 1 : 2 FROM T WHERE X=:p AND Y='open :q"));
    EXPECT_EQ(plain.positional(), QStringLiteral("SELECT A-B/2, 1 : 2 FROM T WHERE X=? AND Y='open :q"));
    EXPECT_EQ(plain.markers(), (QList<QString>{QStringLiteral("P")}));
}

TEST(ConvertParameter, ConvertsToTheDeclaredTypeOrNamesTheParameter)
{
    EXPECT_EQ(convertParameter(ParamSpec::integer(QStringLiteral("P1")), 12).toInt(), 12);
    // A double without a fraction passes as an integer, while 1.5 is refused in the table below.
    EXPECT_EQ(convertParameter(ParamSpec::integer(QStringLiteral("P1")), 12.0).toInt(), 12);
    EXPECT_EQ(convertParameter(ParamSpec::integer(QStringLiteral("P1")), QStringLiteral("12")).toInt(), 12);
    // A comma is taken as the decimal separator.
    EXPECT_DOUBLE_EQ(convertParameter(ParamSpec::floating(QStringLiteral("P3")), QStringLiteral("2,5")).toDouble(), 2.5);
    // The largest magnitude allowed must pass unchanged; the bound itself is not out of range.
    EXPECT_DOUBLE_EQ(convertParameter(ParamSpec::floating(QStringLiteral("P3")), -999'999'999.999).toDouble(), -999'999'999.999);
    // Rounded to the scale of 3: the fourth decimal of 1.23456 is 5, so 1.234 goes up to 1.235.
    EXPECT_DOUBLE_EQ(convertParameter(ParamSpec::decimal(QStringLiteral("P1"), 18, 3), 1.23456).toDouble(), 1.235);
    EXPECT_EQ(convertParameter(ParamSpec::date(QStringLiteral("PDATA")), QStringLiteral("2026-12-15")).toDate(),
              QDate(2026, 12, 15));
    EXPECT_EQ(convertParameter(ParamSpec::text(QStringLiteral("P1"), 5), 7).toString(), QStringLiteral("7"));
    // A null stays null, whatever the declared type; it must not turn into 0.
    EXPECT_TRUE(convertParameter(ParamSpec::integer(QStringLiteral("P1")), QVariant()).isNull());
    EXPECT_EQ(convertParameter(ParamSpec::untyped(QStringLiteral("P2")), 3.5).metaType().id(), QMetaType::Double);

    // Invalid values are quoted in the message and out-of-range ones are not, and both appear in
    // the form they were sent, as in 1000000000,5. The bound is apart from the column's precision:
    // 1e10 would fit 18 digits with 4 decimals, yet it is refused.
    const struct {
        ParamSpec spec;
        QVariant value;
        const char *message;
    } faults[] = {
        {ParamSpec::integer(QStringLiteral("P1")), QStringLiteral("abc"), "Parameter P1: 'abc' is not a valid integer value"},
        {ParamSpec::integer(QStringLiteral("P1")), 1.5, "Parameter P1: '1.5' is not a valid integer value"},
        {ParamSpec::floating(QStringLiteral("P2")), QStringLiteral("x"), "Parameter P2: 'x' is not a valid floating point value"},
        {ParamSpec::date(QStringLiteral("PDATA")), QStringLiteral("2026-02-30"),
         "Parameter PDATA: '2026-02-30' is not a valid date"},
        // Numbers a printed ticket or check cannot show, whatever their form.
        {ParamSpec::floating(QStringLiteral("PQTDE")), 1.7976931348623157e308,
         "Parameter PQTDE: 1.7976931348623157e+308 is out of range: a number may be at most 999999999,999 either way"},
        {ParamSpec::floating(QStringLiteral("PVALOR")), QStringLiteral("-1e12"),
         "Parameter PVALOR: -1e12 is out of range: a number may be at most 999999999,999 either way"},
        {ParamSpec::floating(QStringLiteral("PTOTAL")), QStringLiteral("1000000000,5"),
         "Parameter PTOTAL: 1000000000,5 is out of range: a number may be at most 999999999,999 either way"},
        {ParamSpec::decimal(QStringLiteral("PESTATUAL"), 18, 4), 1e10,
         "Parameter PESTATUAL: 1e+10 is out of range: a number may be at most 999999999,999 either way"},
    };
    for (const auto &f : faults) {
        try {
            convertParameter(f.spec, f.value);
            ADD_FAILURE() << f.message;
        } catch (const Error &e) {
            // The whole message is compared, so a change of wording has to be made here too.
            EXPECT_EQ(e.message(), QString::fromUtf8(f.message));
        }
    }
}

class Queries : public ::testing::Test {
protected:
    // Declared before the connection because members are built in this order and the connection
    // needs the path. They are destroyed in reverse, so the connection closes before its database
    // goes.
    test::TestDatabase db;
    DatabaseConnection conexao{{db.path(), test::TestDatabase::user(), test::TestDatabase::password()}};
};

TEST_F(Queries, ANameUsedTwiceTakesOneValueAndNamesMatchInAnyCase)
{
    // With A, table 7 has two rows that group into one, and only the one with SEL = 'S' counts, so
    // FALTA is 1. Were the second marker left without the value, the outer WHERE would not find
    // them.
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, STATUS, SEL) VALUES (7, 'A', 'S')"));
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, STATUS, SEL) VALUES (7, 'A', 'N')"));
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, STATUS, SEL) VALUES (8, 'F', 'S')"));
    Query q(conexao,
            QStringLiteral("SELECT D.MESA, (SELECT COUNT(V.ID) FROM TBCOMANDA_DETALHE V WHERE V.MESA=D.MESA AND V.STATUS=:p1 "
                           "AND V.SEL='S') AS FALTA FROM TBCOMANDA_DETALHE D WHERE D.STATUS=:P1 GROUP BY D.MESA"),
            {ParamSpec::text(QStringLiteral("P1"), 13)});
    q.setParam(QStringLiteral("p1"), QStringLiteral("A"));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(QStringLiteral("mesa")).toInt(), 7);
    EXPECT_EQ(q.field(QStringLiteral("FALTA")).toInt(), 1);
    EXPECT_FALSE(q.next());
    q.close();

    // The prepared statement runs again with another value.
    q.setParam(QStringLiteral("P1"), QStringLiteral("F"));
    // With F only the row of table 8 matches, so a value left over from the first run would show
    // as 7.
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(QStringLiteral("MESA")).toInt(), 8);
}

TEST_F(Queries, EveryStatementCommitsOnItsOwn)
{
    Query insert(conexao, QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (:p1)"),
                 {ParamSpec::integer(QStringLiteral("P1"))});
    insert.setParam(QStringLiteral("p1"), 3);
    // The result is the number of rows affected, one for this insert.
    EXPECT_EQ(insert.execute(), 1);
    // Seen at once by another connection.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME WHERE MESA = 3")).toInt(), 1);

    Query failing(conexao, QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (:p1)"),
                  {ParamSpec::integer(QStringLiteral("P1"))});
    EXPECT_THROW(failing.setParam(QStringLiteral("p1"), QStringLiteral("not a number")), Error); // refused before the database
    // The unknown table is reported by execute, not by the constructor, which stands outside the
    // EXPECT_THROW.
    Query broken(conexao, QStringLiteral("INSERT INTO NO_SUCH_TABLE (A) VALUES (1)"));
    EXPECT_THROW(broken.execute(), Error);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME WHERE MESA = 3")).toInt(), 1);

    // A query that has been read and closed holds no lock on what it read.
    Query read(conexao, QStringLiteral("SELECT MESA FROM TBIMPRIME"));
    read.open();
    ASSERT_TRUE(read.next());
    read.close();
    db.exec(QStringLiteral("DELETE FROM TBIMPRIME"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 0);

    // The same query opened again sees what others committed meanwhile.
    read.open();
    EXPECT_FALSE(read.next());
    db.exec(QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (4)"));
    // Opened again without a close: open starts a new run by itself.
    read.open();
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.field(QStringLiteral("mesa")).toInt(), 4);
}

TEST_F(Queries, TextTravelsInWindows1252AndUnknownParametersAreRefused)
{
    // No specs are given here; the names are still known from the statement's text.
    Query insert(conexao, QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (:id, :d)"));
    insert.setParam(QStringLiteral("ID"), 1);
    // The euro sign is in Windows-1252 but not in Latin-1, so a mix-up of the two would be
    // noticed.
    insert.setParam(QStringLiteral("D"), QStringLiteral("Porções à moda €"));
    insert.execute();
    Query read(conexao, QStringLiteral("SELECT DESCRICAO FROM TBGRUPOS WHERE ID=:id"));
    read.setParam(QStringLiteral("id"), 1);
    read.open();
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.field(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("Porções à moda €"));
    EXPECT_THROW(read.setParam(QStringLiteral("nope"), 1), Error);
    EXPECT_THROW(read.field(QStringLiteral("NOPE")), Error);
}

TEST(DatabaseConnection, AMissingDatabaseFailsWithTheDatabaseText)
{
    try {
        // The constructor itself connects, so the error comes from here and no query is needed.
        DatabaseConnection c({QStringLiteral("/nonexistent/folder/x.fdb"), QStringLiteral("SYSDBA"), QString()});
        FAIL() << "opened";
    } catch (const Error &e) {
        // Only the path is looked for; the rest of the database's wording may differ.
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/folder/x.fdb"))) << e.message().toStdString();
    }
}

} // namespace
