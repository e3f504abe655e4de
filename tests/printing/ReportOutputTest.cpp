// Report output: the print record, templates filled with it, the shipped
// templates, and reports printed through a private CUPS daemon whose queues
// send their jobs to local listeners.

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "printing/CheckTestSupport.h"
#include "printing/PdfTools.h"
#include "printing/PrinterTestSupport.h"
#include "printing/check/CheckPrinting.h"
#include "printing/driver/PosPrinter.h"
#include "printing/report/PrintRecord.h"
#include "printing/report/ReportEngine.h"
#include "printing/report/ReportOutput.h"
#include "support/CupsDaemon.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

// The build defines COMANDA_REPORTS_DIR, and it must expand to a quoted string, because
// QStringLiteral takes only a literal.
const QString ReportsFolder = QStringLiteral(COMANDA_REPORTS_DIR);

// Each row leaves different fields unset, so the tests below can tell an unset field from a zero
// or an empty one. The expected text in FillsRecordsAndHeaderValues is spelled out from these
// values, so a change here has to be carried over there.
PrintRecord threeItems()
{
    PrintRecord record;
    // The lower-case key is deliberate: the fill test reads this value back as DESCRICAO, so
    // append has to match field names in any letter case. The angle brackets are there to be
    // escaped in HTML.
    record.append({{QStringLiteral("descricao"), QStringLiteral("PIZZA <GRANDE>")},
                   {QStringLiteral("QTDE"), 2},
                   {QStringLiteral("DATA"), QDate(2026, 12, 15)},
                   {QStringLiteral("NPV"), 0}});
    // 1234.5 needs both a thousands separator and a padded decimal when printed, and UNID is one
    // letter longer than its field holds.
    record.append({{QStringLiteral("DESCRICAO"), QStringLiteral("SUCO")},
                   {QStringLiteral("QTDE"), 1234.5},
                   {QStringLiteral("UN"), QStringLiteral("UNID")}});
    record.append({{QStringLiteral("DESCRICAO"), QStringLiteral("AGUA")}, {QStringLiteral("MARCA"), QStringLiteral("SEM GELO")}});
    return record;
}

TEST(PrintRecord, FieldsTypesAndSizes)
{
    // The count, the first name and the last one together pin the field list, so adding or moving
    // a field at either end shows up here.
    EXPECT_EQ(PrintRecord::fieldNames().size(), 35);
    EXPECT_EQ(PrintRecord::fieldNames().first(), QStringLiteral("NPV"));
    EXPECT_EQ(PrintRecord::fieldNames().last(), QStringLiteral("PESOUN"));

    PrintRecord record = threeItems();
    ASSERT_EQ(record.count(), 3);
    // Rows count from zero, so this is SUCO. The map has all 35 fields although the row set only
    // three; the others are present with null values.
    const QVariantMap second = record.row(1);
    EXPECT_EQ(second.size(), 35);
    EXPECT_EQ(second.value(QStringLiteral("UN")).toString(), QStringLiteral("UNI")); // cut to 3
    EXPECT_EQ(second.value(QStringLiteral("QTDE")).typeId(), QMetaType::Double);
    EXPECT_TRUE(second.value(QStringLiteral("CLIENTE")).isNull());
    // A name outside the field list raises an error instead of being dropped, so a misspelt field
    // cannot vanish from a printout.
    EXPECT_EQ(errorOf([&] {
                  record.append({{QStringLiteral("GARCOM"), 1}});
              }),
              QStringLiteral("cdsImpre: Field 'GARCOM' not found"));
    EXPECT_EQ(errorOf([&] {
                  record.append({{QStringLiteral("NPV"), QStringLiteral("x")}});
              }),
              QStringLiteral("'x' is not a valid integer value"));
    // Both failed appends above must leave no partly filled row behind, hence still three.
    EXPECT_EQ(record.count(), 3);
    record.clear();
    EXPECT_EQ(record.count(), 0);
}

TEST(ReportTemplate, FillsRecordsAndHeaderValues)
{
    // The outer section repeats once per row, and the inner MARCA section appears only in rows
    // that have one, bringing its own separator. The inverted section stands in when there are no
    // rows, and totais.total reaches into a nested map of the header.
    const ReportTemplate report(
        QStringLiteral("inline"),
        QStringLiteral("{{#cdsImpre}}[{{DESCRICAO}}|{{QTDE}}|{{UN}}|{{DATA}}|{{NPV}}{{#MARCA}}|{{MARCA}}{{/MARCA}}]{{/cdsImpre}}"
                       "{{^cdsImpre}}vazio{{/cdsImpre}} {{mesa}} {{totais.total}}"));
    const QVariantMap header{{QStringLiteral("mesa"), QStringLiteral("7")},
                             {QStringLiteral("totais"), QVariantMap{{QStringLiteral("total"), 1234.5}}}};
    // In the first row NPV is 0 and prints "0", while in the other two it is unset and prints
    // nothing. AGUA has four unset fields between its name and MARCA, which gives the five bars in
    // a row. 1234.5 becomes "1.234,50" both as a field and as a header value.
    EXPECT_EQ(report.fill(threeItems(), header),
              QStringLiteral("[PIZZA &lt;GRANDE&gt;|2,00||15/12/2026|0][SUCO|1.234,50|UNI||][AGUA|||||SEM GELO] 7 1.234,50"));
    // With no rows the header values are still filled; only the bracketed part gives way to
    // "vazio".
    EXPECT_EQ(report.fill(PrintRecord(), header), QStringLiteral("vazio 7 1.234,50"));
}

TEST(ReportTemplate, MissingOrBrokenTemplatesFailNamingThem)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("FrConfMesa.fr3"));
    // The file is never created in the fresh folder, and the message must carry the full path, so
    // that the person reading it knows which file to supply.
    EXPECT_EQ(errorOf([&] { ReportTemplate::load(missing); }), QStringLiteral("Modelo de relatório não encontrado: ") + missing);

    // The template written here opens the cdsImpre section and never closes it, so it has to fail
    // on loading, before any data is involved.
    const QString broken = dir.filePath(QStringLiteral("FrPedMesa.fr3"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html>{{#cdsImpre}}{{DESCRICAO}}</html>");
    file.close();
    const QString error = errorOf([&] { ReportTemplate::load(broken); });
    // Only the start of the message is compared; what follows the colon describes the syntax error
    // and is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Modelo de relatório ") + broken + QStringLiteral(" inválido: ")))
        << error.toStdString();

    // An empty template would print a blank page and count as printed.
    for (const char *text : {"", " \n\t\r\n "}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        // White space alone counts as empty too. The failing text is shown in hex because blanks
        // and line breaks could not be told apart in the test output.
        EXPECT_EQ(errorOf([&] { ReportTemplate::load(broken); }),
                  QStringLiteral("Modelo de relatório ") + broken + QStringLiteral(" inválido: modelo vazio"))
            << QByteArray(text).toHex().toStdString();
    }
}

TEST(ReportTemplate, ShippedTemplatesRenderToPdf)
{
    // One header serves all four templates, so it carries both the table number and the nested dav
    // values with a list of payments.
    const QVariantMap header{{QStringLiteral("mesa"), QStringLiteral("7")},
                             {QStringLiteral("dav"),
                              QVariantMap{{QStringLiteral("numero"), QStringLiteral("0000000001")},
                                          {QStringLiteral("pagamentos"), QStringList{QStringLiteral("PIX - 1,00")}}}}};
    for (const QString &name :
         {ReportTemplates::ConfMesa, ReportTemplates::PedMesa, ReportTemplates::OrdemCozinha, ReportTemplates::OrdemCozinhaS}) {
        const ReportTemplate report = ReportTemplate::load(QDir(ReportsFolder).filePath(name));
        // The filled text is checked before the PDF because words are easy to find there; the PDF
        // is then checked only for its opening and closing markers.
        EXPECT_TRUE(report.fill(threeItems(), header).contains(QStringLiteral("SUCO"))) << name.toStdString();
        const QByteArray pdf = report.renderPdf(threeItems(), header);
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << name.toStdString();
        // A line break may follow the end marker, so the tail is trimmed first.
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF")) << name.toStdString();
    }
}

// The pages are what the template sets (its size and margins; A4 with 10 mm
// margins when it sets none), the text is as wide as the page between the
// margins, and the pages hold nothing but the template's text (no page
// numbers). Forty rows of a product and a right-aligned amount.
TEST(ReportTemplate, PagesHaveTheTemplatesSizeMarginsAndTextWidth)
{
    // PDF sizes are in points, 72 to an inch of 25.4 mm: a page 80 mm wide is about 226.8 points.
    constexpr double PointsPerMm = 72.0 / 25.4;
    constexpr int Rows = 40;
    QString rows;
    // Each row holds exactly one "24,00", so counting that word later counts the rows that reached
    // the paper.
    for (int i = 0; i < Rows; ++i)
        rows += QStringLiteral("<tr><td>Calabresa</td><td align=\"right\">24,00</td></tr>\n");
    const struct {
        const char *name;
        const char *head;
        double width, height, margin; // millimetres; height 0: as long as the text
        int pages; // 0: more than one
    } cases[] = {
        {"receipt pages of a set height",
         R"(<meta name="page-width" content="80"><meta name="page-height" content="100">)"
         R"(<meta name="page-margin" content="4">)",
         80, 100, 4, 0},
        {"no page settings: A4 with 10 mm margins", "", 210, 297, 10, 1},
        {"a roll: a width and no height", R"(<meta name="page-width" content="80"><meta name="page-margin" content="3">)", 80, 0,
         3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportTemplate report(
            QStringLiteral("inline"),
            QStringLiteral("<html><head>%1</head><body><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">%2"
                           "</table></body></html>")
                .arg(QLatin1String(c.head), rows));
        // The rows are already written into the template, so an empty record is enough and the
        // layout does not depend on filling.
        const QByteArray pdf = report.renderPdf(PrintRecord());
        const PdfInfo info = pdfInfo(pdf);
        // Without a page count the checks below would mean nothing, so the test stops here and
        // names the tool to look for.
        ASSERT_GT(info.pages, 0) << "pdfinfo (poppler-utils) could not read the report";
        if (c.pages > 0) {
            EXPECT_EQ(info.pages, c.pages);
        } else {
            EXPECT_GT(info.pages, 1);
        }
        EXPECT_NEAR(info.pageSize.width(), c.width * PointsPerMm, 0.5);
        // A roll has no set height to compare with, so the height that was produced is used to
        // place the bottom margin.
        const double height = c.height > 0 ? c.height * PointsPerMm : info.pageSize.height();
        if (c.height > 0) {
            EXPECT_NEAR(info.pageSize.height(), height, 0.5);
        }

        // The words on the paper: a row at the foot of a page is laid out
        // on the next one, and what the page's clip hides is not counted.
        const double top = c.margin * PointsPerMm, bottom = height - c.margin * PointsPerMm;
        int amounts = 0;
        // Both start at the opposite edge, so the first counted word replaces them and they close
        // in on the outermost words.
        double left = info.pageSize.width(), right = 0;
        for (const PdfWord &word : pdfWords(pdf)) {
            // This comes before the margin filter, so a page number placed in a margin would be
            // caught as well.
            EXPECT_TRUE(word.text == QLatin1String("Calabresa") || word.text == QLatin1String("24,00"))
                << "page " << word.page << ": " << word.text.toStdString();
            // One point of tolerance keeps words that touch the margin line. A word beyond it is
            // skipped, as a row cut at the foot of one page appears again on the next and would be
            // counted twice.
            if (word.yMin < top - 1 || word.yMax > bottom + 1)
                continue;
            amounts += word.text == QLatin1String("24,00");
            left = std::min(left, word.xMin);
            right = std::max(right, word.xMax);
        }
        // Exactly forty means that no row was lost at a page break and none was printed twice.
        EXPECT_EQ(amounts, Rows);
        EXPECT_NEAR(left, c.margin * PointsPerMm, 1.0);
        // The right-aligned amounts have to reach the right margin: on an 80 mm page with 4 mm
        // margins that is 76 mm, about 215.4 points. A table narrower than the page would fall
        // short.
        EXPECT_NEAR(right, (c.width - c.margin) * PointsPerMm, 1.5);

        // Nothing is printed in the margins (72 dpi: a pixel is a point).
        const QList<QImage> pictures = pdfPictures(pdf, 72);
        ASSERT_EQ(pictures.size(), info.pages);
        // The cast rounds down and one more pixel is given up, so that smoothed edges of letters
        // do not count as ink in the margin. A 4 mm margin is 11.3 pixels, which leaves 10 to be
        // blank.
        const int m = static_cast<int>(c.margin * PointsPerMm) - 1;
        for (const QImage &page : pictures)
            EXPECT_TRUE(blankOutside(page, QRect(m, m, page.width() - 2 * m, page.height() - 2 * m)));
    }
}

TEST(ReportOutput, PrinterNameOfAStationPath)
{
    // The name is whatever follows the last backslash or colon. A network path therefore yields
    // its port, "9100", and a path ending in a separator yields an empty name.
    const struct {
        const char *path;
        const char *name;
    } cases[] = {{"\\\\host\\EPSON", "EPSON"}, {"TCP:192.168.0.9:9100", "9100"}, {"COM1", "COM1"}, {"", ""}, {"c:\\dir\\", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(reportPrinterName(QString::fromLatin1(c.path)), QString::fromLatin1(c.name)) << c.path;
}

// Two raw queues: "Padrao", the default printer, and "EPSON".
class ReportPrinting : public testing::Test, protected SessionPrinting {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so a machine where the daemon
        // cannot start reports skipped tests rather than failed ones.
        if (!cups.failure().isEmpty())
            GTEST_SKIP() << cups.failure().toStdString();
        settings.reportFolder = ReportsFolder;
    }

    // CUPS passes a job for a socket address on as plain bytes over TCP, which is what the sink
    // records.
    static QString socketTo(const TcpSink &sink) { return QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()); }

    // The sinks must be declared before the daemon: its queue addresses are built from their
    // ports, and since members are destroyed in reverse order, the daemon goes first while the
    // sinks still listen.
    TcpSink standard;
    TcpSink epson;
    comanda::test::CupsDaemon cups{
        {{QStringLiteral("Padrao"), socketTo(standard), true}, {QStringLiteral("EPSON"), socketTo(epson), false}}};
};

// The station's printer by the last part of its path, in any letter case;
// else the printer selected before, at first the default one.
TEST_F(ReportPrinting, PrinterChosenByStationPathElseTheOneSelectedBefore)
{
    const PrintRecord items = threeItems();
    // An empty path with nothing selected yet goes to the default queue. The next call selects
    // EPSON despite its lower-case path, the third has no path and stays there, and the last
    // yields "9100", which matches no queue and stays there too: one job for Padrao, three for
    // EPSON.
    printReport(context, ReportTemplates::ConfMesa, QString(), items);
    printReport(context, ReportTemplates::ConfMesa, QStringLiteral("\\\\host\\epson"), items);
    printReport(context, ReportTemplates::PedMesa, QString(), items);
    printReport(context, ReportTemplates::OrdemCozinha, QStringLiteral("TCP:10.0.0.5:9100"), items);

    const auto toEpson = epson.connections(3, std::chrono::seconds(60));
    ASSERT_EQ(toEpson.size(), 3u);
    for (const QByteArray &job : toEpson)
        EXPECT_TRUE(job.startsWith("%PDF-"));
    // The first job went out before the others; no second one follows.
    const auto toDefault = standard.connections(2, std::chrono::seconds(2));
    ASSERT_EQ(toDefault.size(), 1u);
    EXPECT_TRUE(toDefault[0].startsWith("%PDF-"));
}

// The choice belongs to the server that made it: another server, in the
// same process, starts from the default printer, and the first keeps its own.
TEST_F(ReportPrinting, EachServerKeepsItsOwnPrinterChoice)
{
    const PrintRecord items = threeItems();
    printReport(context, ReportTemplates::ConfMesa, QStringLiteral("\\\\host\\EPSON"), items);
    ASSERT_EQ(epson.connections(1, std::chrono::seconds(60)).size(), 1u);

    // It brings its own context and settings, so it shares only the process and the spooler with
    // the fixture's session.
    SessionPrinting otherServer;
    otherServer.settings.reportFolder = ReportsFolder;
    printReport(otherServer.context, ReportTemplates::ConfMesa, QString(), items);
    const auto toDefault = standard.connections(1, std::chrono::seconds(60));
    ASSERT_EQ(toDefault.size(), 1u);
    EXPECT_TRUE(toDefault[0].startsWith("%PDF-"));

    printReport(context, ReportTemplates::PedMesa, QString(), items);
    // The sink keeps all it has received, so the count includes the job from the start of the
    // test: two in total, one of them new.
    EXPECT_EQ(epson.connections(2, std::chrono::seconds(60)).size(), 2u);
    EXPECT_EQ(standard.connections(2, std::chrono::seconds(2)).size(), 1u);
}

// A spooler without printers: the report fails instead of vanishing, so the
// check request stays for the next attempt.
TEST(ReportPrintingWithoutPrinters, FailsAndKeepsTheRequest)
{
    comanda::test::CupsDaemon cups{QList<comanda::test::CupsDaemon::Queue>{}};
    if (!cups.failure().isEmpty())
        GTEST_SKIP() << cups.failure().toStdString();
    SessionPrinting session;
    session.settings.reportFolder = ReportsFolder;
    session.db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES ('0', '01', 10, 0)"));
    session.db.exec(
        QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO, USAGAVETA) "
                       "VALUES (?, '1', 'SIM', '\\\\host\\epson', 'ppEscPosEpson', '9600', 'NAO', 'NAO')"),
        {CashierPc});
    session.db.exec(
        QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '1')"));
    // Caught by hand so that a call which returns normally is reported in words, not just as a
    // differing message.
    try {
        ImprimeMesa(session.context, {});
        ADD_FAILURE() << "a report that reached no printer counted as printed";
    } catch (const comanda::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
    }
    EXPECT_EQ(session.db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 1);
}

// Output mode "01": the check goes through its template to the station's
// printer; the drawer is not opened; the request is done.
TEST_F(ReportPrinting, CheckThroughTheReportTemplate)
{
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES ('0', '01', 10, 0)"));
    db.exec(
        QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO, USAGAVETA) "
                       "VALUES (?, '1', 'SIM', '\\\\host\\epson', 'ppEscPosEpson', '9600', 'NAO', 'SIM')"),
        {CashierPc});
    db.exec(QStringLiteral(
        "INSERT INTO TBCOMANDA_DETALHE (MESA, PRODUTO, QTDE, VALOR, TOTAL, STATUS) VALUES (7, 'PRATO', 1, 10, 10, 'A')"));
    db.exec(
        QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '1')"));

    // An empty result is the success answer here; the job itself is looked for afterwards, since
    // spooling goes on after the call returns.
    EXPECT_EQ(ImprimeMesa(context, {}), QString());
    const auto jobs = epson.connections(1, std::chrono::seconds(60));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].startsWith("%PDF-"));
    EXPECT_TRUE(clock.pauses().empty());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 0);
}

// Two tablets at the same moment, through a real server whose sessions
// render on their own threads: each check reaches the station's printer.
TEST_F(ReportPrinting, TwoTabletsChecksThroughReportsOnAServer)
{
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES ('0', '01', 0, 0)"));
    // The part after the colon in 'RAW:EPSON' is the queue name, so this form of path selects
    // EPSON just as a share path does.
    db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '1', 'SIM', 'RAW:EPSON', 'ppEscPosEpson', '9600', 'NAO')"),
            {CashierPc});
    for (int mesa : {41, 42})
        db.exec(
            QStringLiteral(
                "INSERT INTO TBCOMANDA_DETALHE (MESA, PRODUTO, QTDE, VALOR, TOTAL, STATUS) VALUES (?, 'PRATO', 1, 10, 10, 'A')"),
            {mesa});

    // The server opens the same database file as the fixture, so it sees the rows inserted above
    // and the final count reads what it left.
    server::ModuleConfig config = comanda::test::moduleConfigFor(db.path());
    // The station row is stored under CashierPc, so the server has to run under that name to find
    // it.
    config.computerName = CashierPc;
    config.printing.reportFolder = ReportsFolder;
    config.clock = &clock;
    comanda::test::TestServer server(config);
    // Sized before the threads start: each one writes only its own element, so no lock is needed.
    std::vector<QString> errors(2);
    auto ask = [&](int i) {
        // This errorOf is the one for server calls, which answers "<no error>" on success, unlike
        // the printing helper of the same name, which gives an empty string. Each thread connects
        // a client of its own and asks for table 41 or 42.
        errors[i] = comanda::test::errorOf(
            *comanda::test::connectClient(server.port()), QStringLiteral("TServerMethods1.AS_Execute"),
            QJsonArray{QStringLiteral("dspResumo"), QJsonArray{QString::number(41 + i), 1, 0, 0, QStringLiteral("0")}});
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    // Both threads must have ended before the errors are read, and before the locals they refer to
    // go away.
    first.join();
    second.join();
    EXPECT_EQ(errors[0], QStringLiteral("<no error>"));
    EXPECT_EQ(errors[1], QStringLiteral("<no error>"));

    const auto jobs = epson.connections(2, std::chrono::seconds(60));
    ASSERT_EQ(jobs.size(), 2u);
    for (const QByteArray &job : jobs)
        EXPECT_TRUE(job.startsWith("%PDF-"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 0);
}

// A missing template, or one that cannot be prepared, fails the call,
// prints nothing and keeps the request.
TEST_F(ReportPrinting, MissingOrBrokenTemplateFailsAndKeepsTheRequest)
{
    QTemporaryDir folder;
    // Replaces the shipped folder that SetUp chose. Each test gets a new fixture, so the others
    // are not affected.
    settings.reportFolder = folder.path();
    const QString path = QDir(folder.path()).filePath(ReportTemplates::ConfMesa);
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD) VALUES ('0', '01')"));
    db.exec(
        QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '1')"));

    // The same request is tried three times, against a missing, a malformed and a blank template.
    // Each attempt finds it only because the one before left it in place.
    EXPECT_EQ(errorOf([&] { ImprimeMesa(context, {}); }), QStringLiteral("Modelo de relatório não encontrado: ") + path);

    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The section opened as cdsImpre is closed as totais, a mismatch rather than the missing end
    // used in the template test above.
    broken.write("<html>{{#cdsImpre}}{{DESCRICAO}}{{/totais}}</html>");
    broken.close();
    const QString error = errorOf([&] { ImprimeMesa(context, {}); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Modelo de relatório ") + path + QStringLiteral(" inválido: ")))
        << error.toStdString();

    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(" \n");
    broken.close();
    EXPECT_EQ(errorOf([&] { ImprimeMesa(context, {}); }),
              QStringLiteral("Modelo de relatório ") + path + QStringLiteral(" inválido: modelo vazio"));

    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 1);
    // Nothing is expected, so these waits always run their full time and are kept short; the
    // second can be shorter because the first has already given a stray job time to arrive.
    EXPECT_TRUE(standard.connections(1, std::chrono::milliseconds(300)).empty());
    EXPECT_TRUE(epson.connections(1, std::chrono::milliseconds(100)).empty());
}

} // namespace
