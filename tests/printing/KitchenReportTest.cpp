// Kitchen tickets as reports: the print record goes through the kitchen
// template to the spooler printer that the station's path names (a private
// CUPS queue whose device is a TCP listener), then the drawer's cut line.

#include "JournalSupport.h"
#include "data/DatabaseConnection.h"
#include "printing/PdfTools.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/PosPrinter.h"
#include "printing/kitchen/KitchenRun.h"
#include "support/CupsDaemon.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <tuple>
#include <cups/cups.h>
#include <QFile>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

// The ASSERT needs a void function and returns only from this helper: if the file can't be opened,
// the failure is recorded but the calling test carries on. The QFile destructor flushes and closes
// the file on return, so the data is on disk before the code under test reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The "<missing>" text keeps a file that was never created apart from one that exists but is
// empty, and it shows up as such in a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The kitchen's printer: a CUPS queue "Cozinha" whose device is a TCP
// listener, and a restaurant with the group PIZZAS printed by the station
// whose path is given.
class KitchenReport : public testing::Test {
protected:
    void SetUp() override
    {
        // The members are constructed before SetUp runs, so the daemon has already tried to start
        // here. GTEST_SKIP returns from SetUp and the test body does not run, so a machine without
        // a working CUPS reports a skip with the reason.
        if (!cups.failure().isEmpty())
            GTEST_SKIP() << cups.failure().toStdString();
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    }

    // COMPUTADOR has to stay equal to the computer name passed in context(), and `grupo` has to
    // name a TBGRUPOS description, since order rows refer to that group by its ID in CODGRUPO.
    void station(const QString &caminho, const char *grupo = "PIZZAS")
    {
        db.exec(
            QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES ('COZINHA-PC', '1', 'NAO', ?, ?, 'ppEscPosEpson', '9600', 'NAO')"),
            {caminho, QLatin1String(grupo)});
    }

    // Each run gets the fixture's own printer, clock and coordinator, which lets a test look at
    // them afterwards for the pauses, the printer's state and the status board.
    PrintContext context(data::DatabaseConnection &connection)
    {
        return PrintContext{connection, printer, QStringLiteral("COZINHA-PC"), settings, coordinator, clock};
    }

    // Opens a connection of its own for each run, separate from the one behind `db`, and prints
    // table 12 at a fixed time. The error text comes back as the result, and the tests take an
    // empty string as success.
    QString print()
    {
        data::DatabaseConnection connection(
            {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()});
        return errorOf([&] { runKitchenOrders(context(connection), 12, QDateTime(QDate(2026, 3, 5), QTime(19, 7, 45))); });
    }

    // The tests read 'S' as still waiting to print and 'N' as printed.
    QString sel(int id) const
    {
        return db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = ?"), {id}).toString();
    }

    // Jobs of `queue` the spooler has not finished (pending, held, processing).
    static int activeJobs(const char *queue)
    {
        cups_job_t *jobs = nullptr;
        // The 0 asks for the jobs of all users, not just the current one. A failed query gives -1,
        // so it can't pass for an empty queue in a comparison with 0.
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE);
        // CUPS allocates the array, and it must be given back with the same count.
        cupsFreeJobs(count, jobs);
        return count;
    }

    // Declaration order matters here: the queues below take their device ports from these two
    // listeners, so both must exist before the daemon is configured. Destruction runs in reverse,
    // so the daemon goes first.
    TcpSink cozinha;
    TcpSink bar;
    comanda::test::CupsDaemon cups{
        {{QStringLiteral("Cozinha"), QStringLiteral("socket://127.0.0.1:%1").arg(cozinha.port()), false},
         {QStringLiteral("Bar"), QStringLiteral("socket://127.0.0.1:%1").arg(bar.port()), false}}};
    comanda::test::TestDatabase db;
    PrintingSettings settings;
    RecordingPauseClock clock;
    // Built with the clock above it, so it must stay declared after it.
    PosPrinter printer{852, clock};
    // The journal is placed beside the database, so `db` must be constructed first and outlive the
    // coordinator.
    PrintCoordinator coordinator{journalBeside(db)};
};

TEST_F(KitchenReport, RoutedTicketReachesTheStationsPrinterThenTheDrawerLine)
{
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
    // Unescaped, the path is \\SERVIDOR\Cozinha. Only its last part matches a CUPS queue; the next
    // test gives the bare queue name instead.
    station(QStringLiteral("\\\\SERVIDOR\\Cozinha"));
    db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, DETALHEITEM) "
                           "VALUES (1, 12, 2, 'PIZZA CALABRESA', 'A', 'S', 1, 'SEM CEBOLA')"));

    settings.kitchenOutput = KitchenOutput::Report;
    settings.reportFolder = db.directory();
    // An ordinary file stands in for the drawer's port, so the bytes sent there can be read back.
    settings.drawerPort = QDir(db.directory()).filePath(QStringLiteral("gaveta.txt"));
    // The template must be in reportFolder before print() runs. The cdsImpre section repeats its
    // paragraph for each order row.
    writeFile(QDir(db.directory()).filePath(QStringLiteral("FrOrdemCozinha.fr3")),
              "<html><body><h1>MESA {{mesa}} - {{grupo}}</h1>"
              "{{#cdsImpre}}<p>{{QTDE}} {{DESCRICAO}} {{MARCA}}</p>{{/cdsImpre}}</body></html>");

    EXPECT_EQ(print(), QString());

    // The ticket arrives through the spooler, so the test allows up to 30 seconds for one
    // connection. The size is asserted because received[0] is read next.
    const auto received = cozinha.connections(1, std::chrono::seconds(30));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].startsWith("%PDF")) << received[0].left(16).toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = 1")).toString(), QStringLiteral("N"));
    // Four bytes: ESC, 'm', CR, LF. The hex escape ends at 'm' because that is not a hex digit.
    EXPECT_EQ(readFile(settings.drawerPort), QByteArray("\x1bm\r\n"));
    // The whole list is compared, so a second pause fails as well as a wrong length.
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)}));
    EXPECT_FALSE(printer.Ativo());
}

// The shipped kitchen templates show what the text ticket shows: an item's
// extras and removals, and the two halves of a half-and-half pizza as one
// pizza (the second half follows its first half, marked "+ "), in both
// modes.
TEST_F(KitchenReport, ShippedTemplatesShowExtrasRemovalsAndPizzaHalves)
{
    station(QStringLiteral("Cozinha"));
    db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (7, 'MARIA')"));
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('901', 'BORDA DE CATUPIRY')"));
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('902', 'CEBOLA')"));
    // Row 1 is a whole pizza. Rows 2 and 3 are halves of 0.5 each: row 2 has MEIAPIZZA 'SIM', and
    // row 3 points back to it through IDPIZZA 2.
    const char *rows[] = {
        "(1, 12, 7, 1, 'PIZZA CALABRESA', 'A', 'S', 1, NULL, 'NAO', NULL)",
        "(2, 12, 7, 0.5, 'PIZZA MARGHERITA', 'A', 'S', 1, NULL, 'SIM', NULL)",
        "(3, 12, 7, 0.5, 'PIZZA PORTUGUESA', 'A', 'S', 1, NULL, 'NAO', 2)",
    };
    for (const char *row : rows)
        db.exec(QStringLiteral(
                    "INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, DETALHEITEM, "
                    "MEIAPIZZA, IDPIZZA) VALUES ")
                + QLatin1String(row));
    // IDITEM is the order row's ID. Type 'I' comes out as ADICIONAR and 'E' as RETIRAR, so row 1
    // gets one of each and row 3 only a removal.
    db.exec(QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('I', '901', 1)"));
    db.exec(QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('E', '902', 1)"));
    db.exec(QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('E', '902', 3)"));

    settings.kitchenOutput = KitchenOutput::Report;
    settings.reportFolder = QStringLiteral(COMANDA_REPORTS_DIR);
    const char *modes[] = {"SIM", "NAO"};
    for (size_t i = 0; i < std::size(modes); ++i) {
        SCOPED_TRACE(modes[i]);
        // Leaves a single parameter row for each mode.
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES (?, '0', 'NAO')"),
                {QLatin1String(modes[i])});
        // The previous pass marked the rows printed; without this reset the second mode would have
        // nothing to print.
        db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL = 'S'"));
        EXPECT_EQ(print(), QString());

        // The listener keeps earlier connections, so pass i expects i + 1 in total and its own
        // ticket at index i.
        const auto received = cozinha.connections(i + 1, std::chrono::seconds(30));
        ASSERT_EQ(received.size(), i + 1);
        // Collapses line breaks and runs of spaces, so an item wrapped over two lines in the PDF
        // still matches.
        const QString text = pdfText(received[i]).simplified();
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) could not read the ticket";
        for (const char *shown :
             {"MESA 12", "GARCOM: MARIA", "1,00", "0,50", "PIZZA CALABRESA; ADICIONAR: BORDA DE CATUPIRY; RETIRAR: CEBOLA",
              "MEIA PIZZA MARGHERITA", "+ MEIA PIZZA PORTUGUESA; RETIRAR: CEBOLA"})
            EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << " in: " << text.toStdString();
        // indexOf gives -1 for missing text, which would satisfy this comparison for the first
        // half; the contains checks above cover that case.
        EXPECT_LT(text.indexOf(QLatin1String("MEIA PIZZA MARGHERITA")), text.indexOf(QLatin1String("+ MEIA PIZZA PORTUGUESA")));
    }
}

// A kitchen queue that stops (cupsdisable, as the spooler does itself on
// "no paper") or holds its jobs: the kitchen's station fails alone with the
// queue's own reason, no job of it stays behind to print later by surprise,
// its rows stay pending, and the bar's station in the same run prints. Once
// the queue is enabled again the retry prints the kitchen's ticket once.
TEST_F(KitchenReport, AStoppedOrHoldingQueueFailsItsStationAloneAndPrintsOnceEnabled)
{
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
    station(QStringLiteral("\\\\SERVIDOR\\Bar"), "BEBIDAS");
    station(QStringLiteral("\\\\SERVIDOR\\Cozinha"));
    settings.kitchenOutput = KitchenOutput::Report;
    settings.reportFolder = db.directory();
    writeFile(QDir(db.directory()).filePath(QStringLiteral("FrOrdemCozinha.fr3")),
              "<html><body>{{#cdsImpre}}<p>{{QTDE}} {{DESCRICAO}}</p>{{/cdsImpre}}</body></html>");
    const struct {
        const char *name;
        // The first element is the program and the rest are its arguments, split that way at the
        // cups.admin calls.
        QStringList stop; // the command that keeps the queue from printing
        QStringList resume; // and the one that lets it print again
        const char *reason; // in the station's error
    } cases[] = {
        {"stopped",
         {QStringLiteral("cupsdisable"), QStringLiteral("-r"), QStringLiteral("Sem papel"), QStringLiteral("Cozinha")},
         {QStringLiteral("cupsenable"), QStringLiteral("Cozinha")},
         "fila parada (Sem papel)"},
        {"holding",
         {QStringLiteral("lpadmin"), QStringLiteral("-p"), QStringLiteral("Cozinha"), QStringLiteral("-o"),
          QStringLiteral("job-hold-until-default=indefinite")},
         {QStringLiteral("lpadmin"), QStringLiteral("-p"), QStringLiteral("Cozinha"), QStringLiteral("-o"),
          QStringLiteral("job-hold-until-default=no-hold")},
         "trabalho retido"},
    };
    // Runs on across the cases, giving rows 1 and 2, then 3 and 4, so each case orders fresh rows.
    // The loop's structured binding below hides this `id`.
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int pizza = ++id;
        const int drink = ++id;
        for (const auto &[id, produto, grupo] : {std::tuple{pizza, "PIZZA CALABRESA", 1}, std::tuple{drink, "CHOPP", 2}})
            db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, QTDE, PRODUTO, STATUS, SEL, CODGRUPO) "
                                   "VALUES (?, 12, 1, ?, 'A', 'S', ?)"),
                    {id, QLatin1String(produto), grupo});
        ASSERT_TRUE(cups.admin(c.stop.first(), c.stop.mid(1)));

        const QString error = print();
        // The message names the queue, not the station's path, as in "Impressora Cozinha: fila
        // parada (Sem papel)". Only the start is compared, so more text may follow.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Impressora Cozinha: %1").arg(QLatin1String(c.reason))))
            << error.toStdString();
        EXPECT_EQ(sel(pizza), QStringLiteral("S"));
        EXPECT_EQ(sel(drink), QStringLiteral("N")) << "the bar's station printed in the same run";
        // A job left behind would print as soon as the queue is resumed, on top of the retry's
        // ticket.
        EXPECT_EQ(activeJobs("Cozinha"), 0) << "no job left to print later";
        // The status board is looked up by the station's full path as stored in CAMINHO, and so is
        // the retry.
        EXPECT_TRUE(coordinator.statusBoard().failure(QStringLiteral("\\\\SERVIDOR\\Cozinha")).has_value());

        ASSERT_TRUE(cups.admin(c.resume.first(), c.resume.mid(1)));
        data::DatabaseConnection connection(
            {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()});
        EXPECT_EQ(errorOf([&] {
                      retryKitchenOrders(context(connection), 12, QStringLiteral("\\\\SERVIDOR\\Cozinha"),
                                         QDateTime::currentDateTime());
                  }),
                  QString());
        EXPECT_EQ(sel(pizza), QStringLiteral("N"));
    }
    // Two cases with one kitchen ticket each make two connections.
    EXPECT_EQ(cozinha.connections(2, std::chrono::seconds(30)).size(), 2u) << "each kitchen ticket once";
    // Asks for a third connection and gives it 2 seconds; still having two shows that no duplicate
    // followed.
    EXPECT_EQ(cozinha.connections(3, std::chrono::seconds(2)).size(), 2u);
    EXPECT_EQ(bar.connections(2, std::chrono::seconds(30)).size(), 2u);
}
