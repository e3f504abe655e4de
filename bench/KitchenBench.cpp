// A kitchen print run against its own SQL: a table of 30 pending rows (with
// extras, removals and two half-and-half pizzas) printed on three stations
// with file ports, the driver's pauses recorded instead of slept, against
// the very statements the run executed, run directly on the same connection
// in the same process. Both start from the same pending rows.
// Usage: bench_kitchen [--rounds N] [--runs N]

#include "BenchPrinting.h"
#include "BenchSupport.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "printing/kitchen/KitchenRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace comanda;
using namespace comanda::bench;

namespace {

// The seeded rows, the reset and the print run must all use the same table number, or the run
// would find nothing pending.
constexpr int Table = 12;

// Three groups on three stations, 30 pending rows of one table.
void restaurant(data::DatabaseConnection &connection, const QString &folder, const QString &computer)
{
    exec(connection, QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '3', 'NAO')"));
    exec(connection, QStringLiteral("INSERT INTO TBEMPRESA (RAZAO) VALUES ('CANTINA DA SERRA')"));
    exec(connection, QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (1, 'MARIA')"));
    const QStringList groups{QStringLiteral("PIZZAS"), QStringLiteral("PRATOS"), QStringLiteral("BEBIDAS")};
    for (int g = 0; g < groups.size(); ++g) {
        exec(connection, QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (:p1, :p2)"), {g + 1, groups.at(g)});
        // Each group gets a station of its own, tied to it by the group's description and printing
        // to its own file, such as pizzas.txt in the temporary folder. Only the third station has
        // REDUZIDO set to SIM.
        exec(connection,
             QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, "
                            "REDUZIDO) VALUES (:p1, '1', 'NAO', :p2, :p3, 'ppEscPosEpson', '9600', :p4)"),
             {computer, QStringLiteral("%1/%2.txt").arg(folder, groups.at(g).toLower()), groups.at(g),
              g == 2 ? QStringLiteral("SIM") : QStringLiteral("NAO")});
    }
    exec(connection, QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('501', 'BORDA CATUPIRY')"));
    exec(connection, QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('601', 'CEBOLA')"));

    const QString insert =
        QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, DETALHEITEM, "
                       "MEIAPIZZA, IDPIZZA) VALUES (:p1, :p2, 1, :p3, :p4, 'A', 'S', :p5, :p6, :p7, :p8)");
    for (int id = 1; id <= 30; ++id) {
        // Matches the group IDs 1 to 3 inserted above: row 10 gives 9 / 10 + 1 = 1, row 11 gives
        // 10 / 10 + 1 = 2, and row 30 gives 3.
        const int group = (id - 1) / 10 + 1; // 10 rows per group
        const bool firstHalf = id == 1 || id == 3;
        const bool secondHalf = id == 2 || id == 4;
        // Rows 1 and 3 are first halves, and rows 2 and 4 point back to them through IDPIZZA as 1
        // and 3; the other rows carry 0. Every fourth row has a long note, seven in all.
        exec(connection, insert,
             {id, Table, 1.0 + id % 3, QStringLiteral("PRODUTO NUMERO %1 DA COZINHA").arg(id), group,
              id % 4 == 0 ? QStringLiteral("BEM PASSADO, SEM SAL E COM MOLHO A PARTE POR FAVOR DO CLIENTE DA MESA DOZE")
                          : QString(),
              firstHalf ? QStringLiteral("SIM") : QStringLiteral("NAO"), secondHalf ? QVariant(id - 1) : QVariant(0)});
        // The two kinds of addition overlap on purpose of the divisors: ten rows get an 'I' entry,
        // six get an 'E' entry, and rows 15 and 30 get both.
        if (id % 3 == 0)
            exec(connection, QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('I', '501', :p1)"), {id});
        if (id % 5 == 0)
            exec(connection, QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('E', '601', :p1)"), {id});
    }
}

// Used as the untimed reset, so that SEL is 'S' on the table's rows before each timed run and each
// replay, whatever the one before it left there.
void pendingAgain(data::DatabaseConnection &connection)
{
    exec(connection, QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='S' WHERE MESA=:p1"), {Table});
}

// The statements of a run, executed directly: rows read field by field,
// changes executed.
void replay(data::DatabaseConnection &connection, const QList<printing::ExecutedStatement> &statements)
{
    // Volatile, so the compiler cannot drop the field conversions whose only result is this sum.
    volatile qsizetype sink = 0;
    for (const printing::ExecutedStatement &s : statements) {
        data::Query query(connection, s.sql);
        // Binds the values recorded with the statement, so the replay asks the database for the
        // same rows as the recorded run did.
        for (auto it = s.params.constBegin(); it != s.params.constEnd(); ++it)
            query.setParam(it.key(), it.value());
        // The text decides the path: only a statement beginning with UPDATE in capitals is
        // executed, and any other is opened and read to its last row. A new kind of changing
        // statement in the run needs a case here.
        if (s.sql.startsWith(QLatin1String("UPDATE"))) {
            query.execute();
            continue;
        }
        query.open();
        while (query.next()) {
            const data::Row record = query.row();
            for (int i = 0; i < record.count(); ++i)
                sink = sink + record.value(i).toString().size();
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = argValue(args, QStringLiteral("--rounds"), 9);
    const int runs = argValue(args, QStringLiteral("--runs"), 10);

    // Locals are destroyed in reverse order, so the connection and the printing set-up are gone
    // before the temporary folders holding the database and the printer files are removed.
    BenchDatabase database;
    QTemporaryDir printers;
    const QString computer = QStringLiteral("BENCH-PC");
    data::DatabaseConnection connection({database.path(), QStringLiteral("SYSDBA"), QStringLiteral("bench")});
    restaurant(connection, printers.path(), computer);

    BenchPrinting setUp(std::make_shared<printing::PrintJournal>(data::DatabaseSettings{
        printing::PrintJournal::defaultLocation(database.path()), QStringLiteral("SYSDBA"), QStringLiteral("bench")}));
    const printing::PrintContext context = setUp.context(connection, computer);
    // Taken once, so the recorded run and all timed runs are given the same moment.
    const QDateTime now = QDateTime::currentDateTime();

    QList<printing::ExecutedStatement> statements;
    pendingAgain(connection);
    // The timed runs below pass no list; the replay reuses the statements collected here, so this
    // call must come before the measurement.
    printing::runKitchenOrders(context, Table, now, &statements); // warms up and records the run's statements

    const RunAgainstFloor figures = measureAgainstFloor(
        rounds, runs, [&] { pendingAgain(connection); }, [&] { printing::runKitchenOrders(context, Table, now); },
        [&] { replay(connection, statements); });
    // The clock is not cleared between runs, so this total covers the warm-up too. The per-run
    // figure below therefore divides by 1 + rounds * runs, which is 91 with the defaults of 9 and
    // 10.
    const auto pauses = setUp.clock.pauses().size();
    std::printf("kitchen run: table of 30 pending rows, 3 stations on file ports, %lld statements per run "
                "(and the print journal's, which the floor leaves out), "
                "%lld driver pauses recorded in all\n",
                static_cast<long long>(statements.size()), static_cast<long long>(pauses));
    std::printf("run %.2f ms, its statements run directly %.2f ms: ratio %.2f (median of %d rounds of %d runs); "
                "the printer's own pauses of one run: %lld x 500 ms\n",
                figures.runMs, figures.floorMs, figures.ratio, rounds, runs,
                static_cast<long long>(pauses / (1 + static_cast<size_t>(rounds) * runs)));
    return 0;
}
