// A table check run against its own SQL: a table of 40 open item rows (each
// with a note for the kitchen) composed and printed on the cashier's
// station, a file port with the drawer opened, the driver's and the run's
// pauses recorded instead of slept; against the very statements the run
// executes, run directly on the same connection in the same process (rows
// read field by field, the advance payments read once, the requests
// cleared).
// Usage: bench_check [--rounds N] [--runs N]

#include "BenchPrinting.h"
#include "BenchSupport.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "methods/Lookups.h"
#include "printing/check/CheckPrinting.h"
#include "printing/check/CheckRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace comanda;
using namespace comanda::bench;

namespace {

constexpr int Table = 12;
const QString Computer = QStringLiteral("BENCH-PC");

void restaurant(data::DatabaseConnection &connection, const QString &printerFile)
{
    exec(connection, QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES ('3', '00', 10, 8)"));
    exec(connection,
         QStringLiteral("INSERT INTO TBEMPRESA (RAZAO, CNPJ, CIDADE, ESTADO, CEP, FONE1) VALUES "
                        "('CANTINA DA SERRA LTDA', '12345678000195', 'GRAMADO', 'RS', '95670000', '5432861234')"));
    exec(connection, QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (1, 'MARIA')"));
    exec(connection,
         QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO, "
                        "USAGAVETA) VALUES (:p1, '1', 'SIM', :p2, 'ppEscPosEpson', '9600', 'NAO', 'SIM')"),
         {Computer, printerFile});
    exec(connection, QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (:p1, 50, 'A')"), {Table});
    for (int i = 1; i <= 40; ++i) {
        exec(connection,
             QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, DATA, ID_VENDEDOR, GTIN, PRODUTO, UNIDADE, QTDE, VALOR, TOTAL, "
                            "ACRESCIMO, DETALHEITEM, STATUS, SEL) VALUES (:p1, CURRENT_DATE, 1, :p2, :p3, 'UN', :p4, :p5, :p6, "
                            ":p7, :p8, 'A', 'N')"),
             {Table, QStringLiteral("78910000%1").arg(i, 5, 10, QLatin1Char('0')),
              QStringLiteral("PRODUTO NUMERO %1 DO CARDAPIO").arg(i), 1.0 + i % 3, 12.5 + i, (1.0 + i % 3) * (12.5 + i),
              i % 7 == 0 ? 1.5 : 0.0,
              QStringLiteral("SEM CEBOLA, BEM PASSADO E COM MOLHO A PARTE, PEDIDO %1 DA MESA DOZE DO SALAO").arg(i)});
    }
}

// What the run reads and writes, run directly: the request, station, company,
// parameters and the grouped items read field by field, the advance
// payments, and the requests cleared.
void statementsDirectly(data::DatabaseConnection &connection)
{
    using namespace printing::CheckSql;
    volatile qsizetype sink = 0;
    const auto read = [&](data::Query &query) {
        query.open();
        while (query.next()) {
            const data::Row record = query.row();
            for (int i = 0; i < record.count(); ++i)
                sink = sink + record.value(i).toString().size();
        }
    };
    for (const QString &sql : {PendingRequestSql, CompanySql, ParametersSql}) {
        data::Query query(connection, sql);
        read(query);
    }
    data::Query station(connection, StationSql);
    station.setParam(QStringLiteral("pCOMPUTADOR"), Computer);
    read(station);
    data::Query items(connection, ItemsSql);
    items.setParam(QStringLiteral("p1"), Table);
    read(items);
    sink = sink + static_cast<qsizetype>(methods::ValorAdiantamento(connection, Table));
    data::Query(connection, DeleteRequestsSql).execute();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = argValue(args, QStringLiteral("--rounds"), 9);
    const int runs = argValue(args, QStringLiteral("--runs"), 10);

    BenchDatabase database;
    QTemporaryDir printers;
    const QString printerFile = printers.filePath(QStringLiteral("caixa.txt"));
    data::DatabaseConnection connection({database.path(), QStringLiteral("SYSDBA"), QStringLiteral("bench")});
    restaurant(connection, printerFile);

    BenchPrinting setUp;
    const printing::PrintContext context = setUp.context(connection, Computer);
    const printing::ImprimeMesaArgs check{QString::number(Table), QStringLiteral("2"), QString(), 4, 10, true, 4};

    printing::ImprimeMesa(context, check); // warms up
    const qint64 printedBytes = QFileInfo(printerFile).size();
    statementsDirectly(connection);

    const RunAgainstFloor figures = measureAgainstFloor(
        rounds, runs, [] {}, [&] { printing::ImprimeMesa(context, check); }, [&] { statementsDirectly(connection); });
    const size_t checks = 1 + static_cast<size_t>(rounds) * runs;
    std::printf("table check: 40 open item rows with notes, normal width, file port with the drawer, "
                "%lld bytes printed per check, %zu pauses recorded per check\n",
                static_cast<long long>(printedBytes), setUp.clock.pauses().size() / checks);
    std::printf("check %.2f ms, its statements run directly %.2f ms: ratio %.2f (median of %d rounds of %d runs)\n",
                figures.runMs, figures.floorMs, figures.ratio, rounds, runs);
    return 0;
}
