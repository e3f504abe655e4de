// The test and demo database: db/schema.sql, db/demo.sql, db/create-database
// and the TestDatabase helper that every database test stands on.

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace comanda;
using comanda::test::TestDatabase;

namespace {

// Runs the database scripts and the TestDatabase helper for real and checks what they leave
// behind. Some tests query a fresh TestDatabase to prove rules of the schema: generated
// identities, references that are not enforced, single-byte text and consistent demo data. Others
// start create-database as a separate process through runScript, which returns its exit code and
// error output as a ScriptRun, and then look at the files or read the station rows back with
// stationsOf. Everything is made in temporary folders that go with their objects, so the tests
// share no data.
struct ScriptRun {
    // Stays apart from the script's own codes: -1 means it did not finish, 1 is what the tests
    // expect of a refusal.
    int exitCode = -1;
    QString errors;
};

ScriptRun runScript(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{script} + arguments);
    // False after two minutes, and also when bash could not be started; both are reported as -1,
    // because exitCode means nothing for a process that has not ended.
    const bool finished = process.waitForFinished(120000);
    return {finished ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardError())};
}

// Uses the script that TestDatabase names. The test with a faulty demo.sql calls runScript
// directly, as it runs a copy from another folder.
ScriptRun createDatabase(const QStringList &arguments)
{
    return runScript(TestDatabase::createDatabaseScript(), arguments);
}

// A file that cannot be opened reads as empty, so comparing with a known content also fails when
// the file is gone.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The station rows (computer, path) of a database made by create-database.
QList<QStringList> stationsOf(const QString &databasePath)
{
    // Filled as rows arrive: after an error the caller gets what was read so far, with the failure
    // already recorded. Callers must check that the list is not empty before looping over it.
    QList<QStringList> stations;
    try {
        data::DatabaseConnection db({databasePath, TestDatabase::user(), TestDatabase::password()});
        data::Query query(db, QStringLiteral("SELECT COMPUTADOR, CAMINHO FROM TBTODOCAIXA"));
        query.open();
        while (query.next())
            stations << QStringList{query.field(0).toString(), query.field(1).toString()};
    } catch (const Error &e) {
        // ADD_FAILURE rather than FAIL, since FAIL returns without a value and does not compile in
        // a function that has a result.
        ADD_FAILURE() << e.message().toStdString();
    }
    return stations;
}

} // namespace

TEST(SchemaTest, DatabaseGeneratesTheIdentitiesOfOrdersAndExtras)
{
    TestDatabase db;
    struct Case {
        const char *table;
        const char *insert;
    };
    // No insert names the ID column, so the value that RETURNING hands back must have been
    // generated by the database.
    const Case cases[] = {
        {"TBCOMANDA_CABECALHO", "INSERT INTO TBCOMANDA_CABECALHO (MESA, STATUS) VALUES (7, 'A') RETURNING ID"},
        {"TBCOMANDA_DETALHE", "INSERT INTO TBCOMANDA_DETALHE (MESA, STATUS, SEL) VALUES (7, 'A', 'S') RETURNING ID"},
        {"TBADICIONAIS", "INSERT INTO TBADICIONAIS (TIPO, CODIGO, VALOR, IDITEM) VALUES ('I', '5001', 8, 1) RETURNING ID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const QVariant first = db.scalar(QString::fromLatin1(c.insert));
        const QVariant second = db.scalar(QString::fromLatin1(c.insert));
        ASSERT_TRUE(first.isValid() && !first.isNull());
        // Only growth is required, not steps of one: identities may have gaps.
        EXPECT_GT(second.toInt(), first.toInt());
        // A table name cannot be a bound parameter, so it is put into the text, while the
        // identities are bound. A count of 2 shows that both rows are stored under the numbers
        // returned.
        EXPECT_EQ(
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID IN (?, ?)").arg(QLatin1String(c.table)), {first, second})
                .toInt(),
            2);
    }
}

TEST(SchemaTest, OrderRowsMayReferToMissingProductsAndRowsAndLeaveExtrasAtZero)
{
    TestDatabase db;
    // Product 999, order 424242 and group 77 do not exist in this empty database; a foreign key on
    // any of these columns would make the insert fail.
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, GTIN, ID_COMANDA, CODGRUPO, STATUS, SEL, TOTAL) "
                           "VALUES (3, '999', 424242, 77, 'A', 'S', 12.5)"));
    db.exec(QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('E', '999', 424242)"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT ACRESCIMO FROM TBCOMANDA_DETALHE WHERE MESA = 3")).toDouble(), 0.0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SUM(TOTAL + ACRESCIMO) FROM TBCOMANDA_DETALHE")).toDouble(), 12.5);
}

TEST(SchemaTest, AccentedTextRoundTripsThroughWin1252)
{
    TestDatabase db;
    const QString name = QStringLiteral("Pão de queijo à moda, ação € ª º");
    // The same text goes in once as a bound value and once inside the statement, since each takes
    // its own way through the character conversion.
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('1', ?)"), {name});
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('2', 'Pão de queijo à moda, ação € ª º')"));

    const QList<QVariantList> rows =
        db.rows(QStringLiteral("SELECT DESCRICAO, OCTET_LENGTH(DESCRICAO) FROM TBPRODUTO ORDER BY CODIGO"));
    ASSERT_EQ(rows.size(), 2);
    for (const QVariantList &row : rows) {
        EXPECT_EQ(row[0].toString(), name);
        // One byte per character: stored as Windows-1252, not as UTF-8 bytes.
        EXPECT_EQ(row[1].toInt(), name.size());
    }
    // Here the accented text is a search value, so it must be converted to the column's bytes to
    // match at all.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CODIGO FROM TBPRODUTO WHERE DESCRICAO = ?"), {name}).toString(),
              QStringLiteral("1"));
}

TEST(SchemaTest, EveryDatabaseIsFreshAndErrorsCarryTheDatabaseText)
{
    // Both are alive at once, so they cannot pass by using the same path one after the other.
    TestDatabase first;
    TestDatabase second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(first.path().startsWith(first.directory() + QLatin1Char('/')));
    first.exec(QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (?)"), {5});
    EXPECT_EQ(first.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 1);
    EXPECT_EQ(second.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 0);
    // Without a row, scalar gives an invalid QVariant.
    EXPECT_FALSE(second.scalar(QStringLiteral("SELECT MESA FROM TBIMPRIME")).isValid());

    try {
        first.exec(QStringLiteral("SELECT NO_SUCH_COLUMN FROM TBIMPRIME"));
        FAIL() << "no error raised";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(QLatin1String("NO_SUCH_COLUMN")), -1) << error.what();
    }

    // Detached, the file is free for another process.
    first.detach();
    QProcess isql;
    // With -b isql stops at the first error and returns a failing exit code, which the check below
    // depends on.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), first.path()});
    isql.write("SELECT MESA FROM TBIMPRIME;\n");
    // Tells isql that its input has ended; otherwise it would wait for more statements until the
    // timeout.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    EXPECT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString();
    EXPECT_TRUE(isql.readAllStandardOutput().contains("5"));
    // The object stays usable after detach; the next call reaches the database again.
    EXPECT_EQ(first.scalar(QStringLiteral("SELECT MESA FROM TBIMPRIME")).toInt(), 5);

    // The directory goes with the object.
    QString goneDirectory;
    {
        TestDatabase gone;
        goneDirectory = gone.directory();
        // Checked while the object lives, so that the absence afterwards proves a removal.
        ASSERT_TRUE(QFile::exists(gone.path()));
    }
    EXPECT_FALSE(QDir(goneDirectory).exists());
}

TEST(SchemaTest, DemoDataHasThisComputersStationsInTheDatabaseDirectory)
{
    TestDatabase db(true);
    const QList<QVariantList> stations = db.rows(QStringLiteral(
        "SELECT COMPUTADOR, CAMINHO, PCCAIXA, USAGAVETA, GRUPO FROM TBTODOCAIXA WHERE IMPRIME = '1' ORDER BY PCCAIXA, GRUPO"));
    // Also keeps the loop below from passing on an empty list.
    ASSERT_GE(stations.size(), 3);
    const QString folder = db.directory() + QLatin1Char('/');
    int cashiers = 0;
    for (const QVariantList &station : stations) {
        EXPECT_EQ(station[0].toString(), QSysInfo::machineHostName());
        EXPECT_TRUE(station[1].toString().startsWith(QStringLiteral("PREVIEW:") + folder)) << station[1].toString().toStdString();
        // A row with PCCAIXA = SIM is the cashier's and must use the drawer. Any other row must
        // name a group found exactly once: 0 would be a station without a group, 2 an ambiguous
        // name.
        if (station[2].toString() == QLatin1String("SIM")) {
            ++cashiers;
            EXPECT_EQ(station[3].toString(), QStringLiteral("SIM"));
        } else {
            EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBGRUPOS WHERE DESCRICAO = ?"), {station[4]}).toInt(), 1)
                << "station group " << station[4].toString().toStdString();
        }
    }
    EXPECT_EQ(cashiers, 1);

    // Every extra, ingredient and recipe product exists, texts are single-byte WIN1252.
    EXPECT_EQ(
        db
            .scalar(QStringLiteral(
                "SELECT COUNT(*) FROM TBITENSACRESCIMO A WHERE NOT EXISTS (SELECT 1 FROM TBPRODUTO P WHERE P.CODIGO = A.CODIGO) "
                "OR NOT EXISTS (SELECT 1 FROM TBPRODUTO P WHERE P.CODIGO = A.CODPRODUTO)"))
            .toInt(),
        0);
    // Counts recipe lines with a loose end, either an ingredient that is no product or a recipe
    // that no product uses.
    EXPECT_EQ(
        db
            .scalar(QStringLiteral(
                "SELECT COUNT(*) FROM TBITENRECEITA R WHERE NOT EXISTS (SELECT 1 FROM TBPRODUTO P WHERE P.CODIGO = R.CODIGO) "
                "OR NOT EXISTS (SELECT 1 FROM TBPRODUTO P WHERE P.IDRECEITA = R.IDRECEITA)"))
            .toInt(),
        0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT DESCRICAO FROM TBPRODUTO WHERE CODIGO = '4002'")).toString(),
              QStringLiteral("Açaí na Tigela"));
    // Finds columns that take more than one byte per character: the 14 characters of Açaí na
    // Tigela would need 16 bytes in UTF-8.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBPRODUTO WHERE OCTET_LENGTH(DESCRICAO) <> CHAR_LENGTH(DESCRICAO)"))
                  .toInt(),
              0);
    // Comparing the whole list also requires that the table has exactly one row.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DIVGRUPO, SALTO1, CORTE, IMPD, CONSUMACAO, COUVERART FROM TBPARAMETROS")),
              (QList<QVariantList>{
                  {QStringLiteral("SIM"), QStringLiteral("3"), QStringLiteral("NAO"), QStringLiteral("00"), 10.0, 0.0}}));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBCLIENTES WHERE ID = 1")).toInt(), 1);
    // In SQL a null NENVIA is not different from 'SIM', so products with a null there are not
    // counted.
    EXPECT_GE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBPRODUTO WHERE REVENDA = 1 AND NENVIA <> 'SIM'")).toInt(), 20);

    // New reference rows get identities after the demo's own.
    EXPECT_GT(db.scalar(QStringLiteral("INSERT INTO TBGRUPOS (DESCRICAO) VALUES ('LANCHES') RETURNING ID")).toInt(), 5);
}

TEST(SchemaTest, CreateDatabaseSubstitutesComputerAndFolderAndQuotesPaths)
{
    // The folder name has an apostrophe too, so the quoting is tried on every part of the path.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/it's-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("O'Brien & Co.fdb"));
    // An apostrophe ends an SQL literal, and & and \1 have a meaning of their own in sed
    // replacements; the name must still arrive character for character.
    const QString computer = QStringLiteral("CAIXA-D'ÁGUA & \\1");
    const QString folder = QStringLiteral("/srv/im'pressão");

    // The arguments are handed over as a list, so no shell splits or unquotes them before the
    // script sees them.
    const ScriptRun run = createDatabase(
        {path, QStringLiteral("--demo"), QStringLiteral("--computer-name"), computer, QStringLiteral("--data-folder"), folder});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QList<QStringList> stations = stationsOf(path);
    ASSERT_FALSE(stations.isEmpty());
    for (const QStringList &station : stations) {
        EXPECT_EQ(station[0], computer);
        EXPECT_TRUE(station[1].startsWith(QStringLiteral("PREVIEW:") + folder + QLatin1Char('/'))) << station[1].toStdString();
    }
}

TEST(SchemaTest, CreateDatabaseRefusesToOverwriteAndCleansUpAfterFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // An existing file stays as it was.
    const QString existing = dir.filePath(QStringLiteral("existing.fdb"));
    {
        // The inner block closes the file, and so writes it out, before the script looks at it.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ScriptRun run = createDatabase({existing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.indexOf(QLatin1String("refusing to overwrite")), -1) << run.errors.toStdString();
    EXPECT_EQ(readFile(existing), QStringLiteral("keep me"));

    // A script error fails the run with the database's message and leaves no half-made file.
    const QString scripts = dir.filePath(QStringLiteral("db"));
    ASSERT_TRUE(QDir().mkpath(scripts));
    // The real script and schema are copied next to a demo.sql made here; the test relies on the
    // script taking its SQL from its own folder.
    for (const char *name : {"create-database", "schema.sql"})
        ASSERT_TRUE(QFile::copy(QDir(TestDatabase::scriptsDirectory()).filePath(QLatin1String(name)),
                                QDir(scripts).filePath(QLatin1String(name))));
    {
        QFile demo(QDir(scripts).filePath(QStringLiteral("demo.sql")));
        ASSERT_TRUE(demo.open(QIODevice::WriteOnly));
        // The first insert is good and the second fails, so the error comes when the schema and a
        // row already exist and there is a file to clean up.
        demo.write("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS');\n"
                   "INSERT INTO TBNAOEXISTE (ID) VALUES (1);\n");
    }
    const QString broken = dir.filePath(QStringLiteral("broken.fdb"));
    run = runScript(QDir(scripts).filePath(QStringLiteral("create-database")), {broken, QStringLiteral("--demo")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.indexOf(QLatin1String("TBNAOEXISTE")), -1) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(broken));

    // Usage errors.
    EXPECT_EQ(createDatabase({}).exitCode, 1);
    // The path is good and only the option is wrong; the last check of this test shows that no
    // file was left for it.
    EXPECT_EQ(createDatabase({dir.filePath(QStringLiteral("x.fdb")), QStringLiteral("--bogus")}).exitCode, 1);
    EXPECT_EQ(createDatabase({dir.filePath(QStringLiteral("no/such/folder/x.fdb"))}).exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.fdb"))));
}
