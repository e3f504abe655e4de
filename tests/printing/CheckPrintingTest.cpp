// The table check run on a real Firebird database: the check's lines byte
// for byte in both widths and the mixed width, the totals rules, the request
// rows, the DAV variant, the text output on file and TCP printers, and
// tablets asking for checks through a real server.

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "printing/CheckTestSupport.h"
#include "printing/PrinterTestSupport.h"
#include "printing/check/CheckLayout.h"
#include "printing/check/CheckPrinting.h"
#include "printing/check/CheckRun.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/run/PlainText.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

// Database rows for a restaurant are turned into checks, and the lines, printed bytes, recorded
// pauses and remaining request rows are compared with fixed expectations. The tests use two ways
// in: compose() returns the lines and the print record and leaves the requests waiting, while
// ImprimeMesa also prints and takes requests. Both read company, parameters, station, items and
// requests from the database, so a test arranges these first, and calls compose() before
// ImprimeMesa when it needs both. The station's row decides where the output goes: a text file
// beside the database or a local TCP listener. The last test sends its requests through a running
// server instead.
const QDateTime Now(QDate(2026, 12, 15), QTime(20, 5, 9));
// Longer than both 47 and 38 characters, so it has to wrap in either width.
const QString Detail = QStringLiteral("SEM GELO, COM LIMAO E CANUDO. SERVIR COM A PIZZA!!"); // 50 characters

QString run(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

// A database with the restaurant's company, parameters, waiter and the
// cashier's station of this computer, and a session's print context on it.
class CheckRun : public testing::Test, protected SessionPrinting {
protected:
    // Gives every test of the fixture the same start: two feed lines, a service charge of 10 %, a
    // couvert of 10,00 and a normal-width station that writes to a file. Expected amounts further
    // down rest on these values unless the test sets its own.
    void SetUp() override
    {
        // Stored without punctuation, and printed with it: 12345678000195 becomes
        // 12.345.678/0001-95 and 1134567890 becomes (011) 3456-7890. The postal code has seven
        // digits here, so it also shows the leading zero being restored: 1310100 becomes
        // 01310-100.
        db.exec(QStringLiteral(
            "INSERT INTO TBEMPRESA (RAZAO, CNPJ, CIDADE, ESTADO, CEP, FONE1) "
            "VALUES ('PIZZARIA BELLA NAPOLI LTDA', '12345678000195', 'SAO PAULO', 'SP', '1310100', '1134567890')"));
        db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (3, 'MARIA')"));
        setParameters(QStringLiteral("2"), QStringLiteral("00"), 10, 10);
        setStation(QStringLiteral("NAO"));
    }

    // Replaces the row instead of adding one, so a test can call it again after SetUp and still
    // have a single set of parameters. The feed count is passed as text, which lets a test store
    // one that is not a number.
    void setParameters(const QString &salto, const QString &impd, double consumacao, double couverart)
    {
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES (?, ?, ?, ?)"),
                {salto, impd, consumacao, couverart});
    }

    // Leaves exactly one station, belonging to CashierPc. A null path stands for the output file
    // that printed() reads; a test that passes its own path has to look for the output there.
    void setStation(const QString &reduzido, const QString &model = QStringLiteral("ppTexto"),
                    const QString &usaGaveta = QStringLiteral("NAO"), const QString &caminho = QString())
    {
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral(
                    "INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO, USAGAVETA) "
                    "VALUES (?, '1', 'SIM', ?, ?, '9600', ?, ?)"),
                {CashierPc, caminho.isNull() ? outputFile() : caminho, model, reduzido, usaGaveta});
    }

    // The item date is fixed on the day before Now, so a test can tell which of the two dates a
    // line or record uses. TOTAL is stored as quantity times price and does not include the
    // surcharge. An omitted detail is stored as NULL. SEL is 'N' for all these rows and they still
    // appear on the check, since the check goes by STATUS.
    void addItem(int mesa, const QString &gtin, const QString &produto, const QString &unidade, double qtde, double valor,
                 double acrescimo = 0, const QVariant &detalhe = QVariant(), const QString &status = QStringLiteral("A"))
    {
        db.exec(
            QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, DATA, ID_VENDEDOR, GTIN, PRODUTO, UNIDADE, QTDE, VALOR, TOTAL, "
                           "ACRESCIMO, DETALHEITEM, STATUS, SEL) VALUES (?, ?, 3, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N')"),
            {mesa, QDate(2026, 12, 14), gtin, produto, unidade, qtde, valor, qtde * valor, acrescimo, detalhe, status});
    }

    // The table is text, unlike in addItem, so that a request with an invalid number such as "7a"
    // can be stored.
    void addRequest(const QString &mesa, int pessoas, double desconto, double adicional, const QString &desconsidera)
    {
        db.exec(
            QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES (?, ?, ?, ?, ?)"),
            {mesa, pessoas, desconto, adicional, desconsidera});
    }

    // Table 7: two equal pizza rows (one line), a drink with a long note, a
    // closed row and another table's row; an advance payment of 20,45.
    void seedTable7()
    {
        // Same code, description, unit and price twice: the check shows them as one line of 2,000
        // at 45,000, total 90,000.
        addItem(7, QStringLiteral("7891000100103"), QStringLiteral("PIZZA CALABRESA GRANDE"), QStringLiteral("UN"), 1, 45);
        addItem(7, QStringLiteral("7891000100103"), QStringLiteral("PIZZA CALABRESA GRANDE"), QStringLiteral("UN"), 1, 45);
        // The null code leaves its 13 columns blank. 3 x 6,50 = 19,50 brings the products to
        // 109,50.
        addItem(7, QString(), QStringLiteral("REFRIGERANTE LATA"), QStringLiteral("LT"), 3, 6.5, 0, Detail);
        // This row and the one of table 8 are worth 99 each, so either of them slipping into the
        // check would change the totals visibly.
        addItem(7, QStringLiteral("1"), QStringLiteral("JA PAGO"), QStringLiteral("UN"), 1, 99, 0, QVariant(),
                QStringLiteral("F"));
        addItem(8, QStringLiteral("2"), QStringLiteral("OUTRA MESA"), QStringLiteral("UN"), 1, 99);
        db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (7, 20.45, 'A')"));
    }

    // Passes the fixed Now, so that printed dates and times can be compared. With the default
    // arguments the values come from a waiting request. It can be called repeatedly, since
    // composing removes no request.
    CheckDocument compose(const ImprimeMesaArgs &args = {}, const std::optional<CheckRequest> &own = std::nullopt)
    {
        return composeCheck(context, args, own, Now);
    }

    // Counts the requests of all tables, so a test with several tables sees whether a foreign one
    // was taken as well.
    int pendingRequests() const { return db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(); }

    // The amount line of the totals block whose label starts with `label`.
    static QString totalsLine(const QStringList &lines, const QString &label)
    {
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral(" ") + label))
                return line;
        }
        // A missing line gives a text of its own instead of a failure, which lets the DAV test
        // assert that the advance payment line is absent.
        return QStringLiteral("<no line %1>").arg(label);
    }

    QString outputFile() const { return QDir(db.directory()).filePath(QStringLiteral("caixa.txt")); }
    QByteArray printed() const
    {
        QFile file(outputFile());
        // Keeps a file that was never written apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not printed>");
    }
};

// --- The whole check, byte for byte -------------------------------------

QStringList companyNormal()
{
    return {QStringLiteral(" ") + run('-', 47), QStringLiteral(" <ce><n>PIZZARIA BELLA NAPOLI LTDA</ce></N>"),
            QStringLiteral(" <ce><n>CNPJ: 12.345.678/0001-95 Tel: (011) 3456-7890</ce></N>"),
            QStringLiteral(" <ce><n>CIDADE: SAO PAULO/SP - 01310-100/SP</ce></N>"), QStringLiteral(" </fn>") + run('-', 47)};
}

QStringList companyReduced()
{
    // The company from SetUp in the reduced width: no tax number, and the city line, 35 characters
    // long, still fits in 38 without wrapping.
    return {QStringLiteral("</ae> ") + run('-', 38), QStringLiteral("</fn><n> PIZZARIA BELLA NAPOLI LTDA</N>"),
            QStringLiteral("</fn><n> Tel: (011) 3456-7890"), QStringLiteral("</fn><n> CIDADE: SAO PAULO/SP - 01310-100/SP</N>"),
            QStringLiteral("</fn> ") + run('-', 38)};
}

// Takes the length of a rule without its leading space, 47 or 38. The title, table number and
// cashier lines do not depend on the width; the three heading texts do, and any value other than
// 47 selects the reduced ones.
QStringList titleAndHeadings(int w)
{
    const bool normal = w == 47;
    return {QStringLiteral("</fn></ce><e><n> CONFERENCIA DA MESA</e></n>"),
            QStringLiteral("</fn></ce><e><n> 0007</e></n>"),
            QStringLiteral(" ") + run('-', w),
            QStringLiteral(" Operador do Caixa: MARIA"),
            QStringLiteral(" ") + run('=', w),
            normal ? QStringLiteral(" ******************** PRODUTOS *****************")
                   : QStringLiteral(" *************** PRODUTOS *************"),
            normal ? QStringLiteral(" CODIGO        D E S C R I C A O                ")
                   : QStringLiteral(" CODIGO        D E S C R I C A O       "),
            normal ? QStringLiteral("      QUANT.    UN      VALOR UN       TOTAL    ")
                   : QStringLiteral("      QUANT. UN     VALOR UN  TOTAL "),
            QStringLiteral(" ") + run('-', w)};
}

QStringList itemsNormal()
{
    // Item figures have three decimals, while the totals block shows two. The pizza has no note
    // and therefore no rule after it; the rule at the end of this list belongs to the drink's
    // note.
    return {QStringLiteral(" 7891000100103PIZZA CALABRESA GRANDE  "),
            QStringLiteral("      2,000     UN       45,000       90,000"),
            QStringLiteral("              REFRIGERANTE LATA       "),
            QStringLiteral("      3,000     LT       6,500        19,500"),
            QStringLiteral(" SEM GELO, COM LIMAO E CANUDO. SERVIR COM A"), // the note wraps between words
            QStringLiteral(" PIZZA!!"),
            QStringLiteral(" ") + run('-', 47)};
}

QStringList itemsReduced()
{
    // The description line is the same as in the normal width, because both texts fit in 25
    // characters. The columns for unit and total are narrower, and the note breaks one word
    // earlier, before COM.
    return {QStringLiteral(" 7891000100103PIZZA CALABRESA GRANDE  "),
            QStringLiteral("      2,000 UN       45,000    90,000"),
            QStringLiteral("              REFRIGERANTE LATA       "),
            QStringLiteral("      3,000 LT       6,500    19,500"),
            QStringLiteral(" SEM GELO, COM LIMAO E CANUDO. SERVIR"), // the note wraps between words
            QStringLiteral(" COM A PIZZA!!"),
            QStringLiteral(" ") + run('-', 38)};
}

QStringList totalsFooterAndFeed(int w)
{
    // Sums for the request of 2 persons with a discount of 5: the service charge is 10 % of 109,50
    // = 10,95, no couvert is charged, and 109,50 + 10,95 - 5,00 - 20,45 = 95,00, or 47,50 for each
    // person. The last two blank lines are the feed from SALTO1 = 2, not part of the footer.
    if (w == 47) {
        return {QStringLiteral(" ") + run('=', 47),
                QStringLiteral(" Total dos Produtos.......................109,50"),
                QStringLiteral(" Total do Acrescimo........................10,95"),
                QStringLiteral(" Total do Couvert Artistico.................0,00"),
                QStringLiteral(" Total do Desconto..........................5,00"),
                QStringLiteral(" Pagamento Antecipado......................20,45"),
                QStringLiteral(" Total do DAV..............................95,00"),
                QStringLiteral(" Numero de Pessoas para Dividir................2"),
                QStringLiteral(" Total por Pessoa..........................47,50"),
                QStringLiteral(" ") + run('-', 47),
                QStringLiteral(" *** E VEDADA A AUTENTICACAO DESTE DOCUMENTO ***"),
                QStringLiteral(" ") + run('-', 47),
                QStringLiteral(" ") + run(' ', 47),
                QStringLiteral(" Assinatura:____________________________________"),
                QStringLiteral(" ") + run(' ', 47),
                QStringLiteral(" ") + run(' ', 47),
                QStringLiteral(" Observacoes Complementares:                    "),
                QStringLiteral(" ") + run(' ', 47),
                QStringLiteral(" ") + run(' ', 47),
                QStringLiteral(" ") + run(' ', 47)};
    }
    // Same amounts with shorter dot fills. The label for the persons is abbreviated and the notice
    // about authentication takes two lines, so this list is one line longer than the normal one.
    return {QStringLiteral(" ") + run('=', 38),
            QStringLiteral(" Total dos Produtos..............109,50"),
            QStringLiteral(" Total do Acrescimo...............10,95"),
            QStringLiteral(" Total do Couvert Artistico........0,00"),
            QStringLiteral(" Total do Desconto.................5,00"),
            QStringLiteral(" Pagamento Antecipado.............20,45"),
            QStringLiteral(" Total do DAV.....................95,00"),
            QStringLiteral(" N. de Pessoas para Dividir...........2"),
            QStringLiteral(" Total por Pessoa.................47,50"),
            QStringLiteral(" ") + run('-', 38),
            QStringLiteral(" ***   E  VEDADA  A  AUTENTICACAO   ***"),
            QStringLiteral(" ***         DESTE DOCUMENTO        ***"),
            QStringLiteral(" ") + run('-', 38),
            QStringLiteral(" ") + run(' ', 38),
            QStringLiteral(" Assinatura:___________________________"),
            QStringLiteral(" ") + run(' ', 38),
            QStringLiteral(" ") + run(' ', 38),
            QStringLiteral(" Observacoes Complementares:           "),
            QStringLiteral(" ") + run(' ', 38),
            QStringLiteral(" ") + run(' ', 38),
            QStringLiteral(" ") + run(' ', 38)};
}

// Header and items have a flag each because a station text can select different widths for them.
struct WidthCase : NamedCase {
    const char *reduzido;
    bool reducedHeader;
    bool reducedItems;
};
// Lets the test framework show a failing case by its name. The cast is needed to reach the
// overload for NamedCase; without it the function would call itself without end.
void PrintTo(const WidthCase &row, std::ostream *os)
{
    PrintTo(static_cast<const NamedCase &>(row), os);
}

// WithParamInterface is added beside the fixture because CheckRun already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class CheckGolden : public CheckRun, public testing::WithParamInterface<WidthCase> {};

TEST_P(CheckGolden, WholeCheckByteForByte)
{
    const WidthCase &row = GetParam();
    seedTable7();
    setStation(QString::fromLatin1(row.reduzido));
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));

    // The title, totals, footer and feed follow the header's width; only the item lines use the
    // other flag. In the mixed cases the lines of 47 therefore stand between lines of 38.
    const int w = row.reducedHeader ? 38 : 47;
    QStringList expected = row.reducedHeader ? companyReduced() : companyNormal();
    expected << titleAndHeadings(w) << (row.reducedItems ? itemsReduced() : itemsNormal()) << totalsFooterAndFeed(w);

    const CheckDocument check = compose();
    // Stops here when the number of lines is wrong, because the loop below indexes check.Cupom by
    // the expected count.
    ASSERT_EQ(check.Cupom.size(), expected.size()) << check.Cupom.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(check.Cupom.at(i), expected.at(i)) << "line " << i;
    EXPECT_FALSE(check.dav);
    EXPECT_EQ(check.Pedido, QStringLiteral("7"));
}

// The last two cases are the mixed width: an empty text and a lower-case "nao" match neither of
// the exact spellings, so the header is reduced and the items are normal.
INSTANTIATE_TEST_SUITE_P(Widths, CheckGolden,
                         testing::Values(WidthCase{{"Normal"}, "NAO", false, false}, WidthCase{{"Reduced"}, "SIM", true, true},
                                         WidthCase{{"MixedEmpty"}, "", true, false},
                                         WidthCase{{"MixedLowerCase"}, "nao", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A long order on the guest's check: a description of 60 characters, a
// note of 101 ending in an allergy warning; every word whole, broken
// between words, under its own column.
TEST_F(CheckRun, LongItemsOfACheckByteForByte)
{
    // The description has 34 columns after the code, and its first line fills them exactly with
    // FEIJAO. The note has the full 47, which its second line fills up to "amendoim!!", so both
    // breaks are tested at their limit.
    addItem(
        9, QStringLiteral("7891000100110"), QStringLiteral("PICANHA NA CHAPA COM ARROZ, FEIJAO TROPEIRO, FAROFA E VINAGRETE"),
        QStringLiteral("UN"), 1, 129.9, 0,
        QStringLiteral("Bem passada, sem cebola, sem pimenta e sal; molho a parte. Cliente com alergia a amendoim!! sem nozes"));
    setStation(QStringLiteral("NAO"));
    // No request is waiting, so the table and the other values come from these arguments.
    const CheckDocument check = compose({QStringLiteral("9"), QStringLiteral("2"), QString(), 1, 0, true, 0});
    // Plain rules also stand at index 0, above the company, and at index 7, below the table
    // number. Searching from 9 passes both and finds the one under the headings at 13, so the
    // items start at 14.
    const qsizetype first = check.Cupom.indexOf(QStringLiteral(" ") + run('-', 47), 9) + 1;
    const QStringList items = check.Cupom.mid(first, 6);
    EXPECT_EQ(items,
              (QStringList{QStringLiteral(" 7891000100110PICANHA NA CHAPA COM ARROZ, FEIJAO"),
                           QStringLiteral("              TROPEIRO, FAROFA E VINAGRETE"),
                           QStringLiteral("      1,000     UN       129,900      129,900"),
                           QStringLiteral(" Bem passada, sem cebola, sem pimenta e sal;"),
                           QStringLiteral(" molho a parte. Cliente com alergia a amendoim!!"), QStringLiteral(" sem nozes")}))
        << check.Cupom.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(check.Cupom.at(first + 6), QStringLiteral(" ") + run('-', 47));
}

// --- Totals and request values -------------------------------------------

TEST_F(CheckRun, TableWithoutOpenRowsPrintsTotalsAndFooterOnly)
{
    addRequest(QStringLiteral("9"), 1, 0, 0, QStringLiteral("1"));
    const CheckDocument check = compose();
    // Nine lines of totals, nine of footer and two of feed. Company, title and headings are left
    // out when there are no items, so the check starts with the rule of the totals. The advance
    // payment line is among the nine although this table has no payment.
    ASSERT_EQ(check.Cupom.size(), 9 + 9 + 2);
    EXPECT_EQ(check.Cupom.first(), QStringLiteral(" ") + run('=', 47));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total dos Produtos")),
              QStringLiteral(" Total dos Produtos.........................0,00"));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do DAV")),
              QStringLiteral(" Total do DAV...............................0,00"));
    EXPECT_EQ(check.cdsImpre.count(), 0);
}

// The same for the check: an odd stored quantity shows as its value, and
// the other rows and the totals still print.
TEST_F(CheckRun, AnOddButValidStoredQuantityPrintsAndBlocksNothing)
{
    // The quantity is the largest finite double. With a price of 0 its total stays 0, so the
    // totals are still those of the second row.
    addItem(7, QStringLiteral("1"), QStringLiteral("PIZZA CALABRESA"), QStringLiteral("UN"), 1.7976931348623157e308, 0);
    addItem(7, QStringLiteral("2"), QStringLiteral("SUCO"), QStringLiteral("UN"), 2, 6.5);
    addRequest(QStringLiteral("7"), 1, 0, 0, QStringLiteral("1"));
    const CheckDocument check = compose();
    const QString whole = check.Cupom.join(QLatin1Char('\n'));
    // These are the 17 significant digits of the stored value; finding them in one piece shows
    // that the number was neither shortened nor replaced.
    EXPECT_TRUE(whole.contains(QStringLiteral("17976931348623157"))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QStringLiteral("SUCO"))) << whole.toStdString();
    EXPECT_EQ(check.cdsImpre.count(), 2);
}

// One request and one line of the totals. The expected text is the ten-character amount column
// with its filling dots, so the alignment is checked together with the value.
struct TotalsCase : NamedCase {
    double adicional;
    const char *desconsidera;
    const char *label;
    const char *expected;
};
void PrintTo(const TotalsCase &row, std::ostream *os)
{
    PrintTo(static_cast<const NamedCase &>(row), os);
}

class CheckTotals : public CheckRun, public testing::WithParamInterface<TotalsCase> {};

// Couvert of 4 persons at 10,00 when ADICIONAL is "1"; service charge of
// 10 % over 50 + 30 when DESCONSIDERA is "1".
TEST_P(CheckTotals, RequestFlags)
{
    const TotalsCase &row = GetParam();
    // No feed and both rates at 10, stated here so that the cases do not depend on the defaults of
    // SetUp.
    setParameters(QStringLiteral("0"), QStringLiteral("00"), 10, 10);
    addItem(4, QStringLiteral("1"), QStringLiteral("PRATO A"), QStringLiteral("UN"), 1, 50);
    addItem(4, QStringLiteral("2"), QStringLiteral("PRATO B"), QStringLiteral("UN"), 1, 30);
    addRequest(QStringLiteral("4"), 4, 0, row.adicional, QString::fromLatin1(row.desconsidera));
    const CheckDocument check = compose();
    EXPECT_EQ(totalsLine(check.Cupom, QString::fromLatin1(row.label)).right(10), QString::fromLatin1(row.expected));
}

// With both flags on, 80 + 40 couvert + 8 service charge give 128,00, and 128 / 4 persons = 32,00.
// An empty DESCONSIDERA charges nothing, just like "0".
INSTANTIATE_TEST_SUITE_P(Flags, CheckTotals,
                         testing::Values(TotalsCase{{"CouvertCharged"}, 1, "0", "Total do Couvert", ".....40,00"},
                                         TotalsCase{{"CouvertNotCharged"}, 0, "0", "Total do Couvert", "......0,00"},
                                         TotalsCase{{"ServiceCharge"}, 0, "1", "Total do Acrescimo", "......8,00"},
                                         TotalsCase{{"NoServiceCharge"}, 0, "0", "Total do Acrescimo", "......0,00"},
                                         TotalsCase{{"NoServiceChargeWhenEmpty"}, 0, "", "Total do Acrescimo", "......0,00"},
                                         TotalsCase{{"TotalWithCouvertAndService"}, 1, "1", "Total do DAV", "....128,00"},
                                         TotalsCase{{"PerPersonOfFour"}, 1, "1", "Total por Pessoa", ".....32,00"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows the surcharge through the two records. The first row adds its own 1 and 10 % of 10,
// which makes 2; the second adds 2 + 1 and brings it to 5. The last record therefore carries the
// amount of the totals line, and summing the field over the records would count the first row
// twice.
TEST_F(CheckRun, PrintRecordCarriesTheRunningSurcharge)
{
    addItem(5, QStringLiteral("1"), QStringLiteral("PRATO A"), QStringLiteral("UN"), 1, 10, 1);
    addItem(5, QStringLiteral("2"), QStringLiteral("PRATO B"), QStringLiteral("KG"), 1, 10, 2);
    addRequest(QStringLiteral("5"), 1, 0, 0, QStringLiteral("1"));
    const CheckDocument check = compose();
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do Acrescimo")).right(10), QStringLiteral("......5,00"));
    ASSERT_EQ(check.cdsImpre.count(), 2);
    const QVariantMap first = check.cdsImpre.row(0);
    const QVariantMap second = check.cdsImpre.row(1);
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("ACRESCIMO")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(second.value(QStringLiteral("ACRESCIMO")).toDouble(), 5.0);
    EXPECT_EQ(second.value(QStringLiteral("CODIGO")).toString(), QStringLiteral("2"));
    EXPECT_EQ(second.value(QStringLiteral("UN")).toString(), QStringLiteral("KG"));
    EXPECT_DOUBLE_EQ(second.value(QStringLiteral("TOTAL")).toDouble(), 10.0);
    // A plain check has the number 0 and is stamped with the time of the run, although the items
    // are dated the day before.
    EXPECT_EQ(second.value(QStringLiteral("NPV")).toInt(), 0);
    EXPECT_EQ(second.value(QStringLiteral("DATA")).toDate(), Now.date());
    EXPECT_EQ(second.value(QStringLiteral("HORA")).toString(), QStringLiteral("20:05:09"));
    EXPECT_TRUE(second.value(QStringLiteral("VENDEDOR")).isNull());
}

TEST_F(CheckRun, PendingRequestWinsOverTheArguments)
{
    seedTable7();
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));
    addRequest(QStringLiteral("8"), 1, 0, 0, QStringLiteral("0"));
    // These arguments differ from the waiting request in every way that would show: table 8, the
    // DAV variant "1" and 3 persons. The result is a plain check for table 7, and its 47,50 is
    // 95,00 divided by the 2 persons of the request.
    ImprimeMesaArgs args{QStringLiteral("8"), QStringLiteral("1"), QString(), 3, 1, true, 2};
    const CheckDocument check = compose(args);
    EXPECT_FALSE(check.dav);
    EXPECT_EQ(check.Pedido, QStringLiteral("7"));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total por Pessoa")).right(10), QStringLiteral(".....47,50"));

    EXPECT_EQ(ImprimeMesa(context, args), QString());
    // Without a request of its own the run clears the whole list: table 8's row is gone too,
    // though only table 7's check was looked for in the output.
    EXPECT_EQ(pendingRequests(), 0);
    EXPECT_TRUE(printed().contains("0007")) << printed().constData();
}

// The run takes its own table's requests only: another tablet's request,
// perhaps being printed by another order server, stays for its own run.
TEST_F(CheckRun, OwnRequestWinsOverPendingRowsAndOnlyItsTablesRequestsAreTaken)
{
    seedTable7();
    addRequest(QStringLiteral("8"), 1, 0, 0, QStringLiteral("0")); // another tablet's
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1")); // this tablet's
    // Repeats the values of table 7's row. The values say what to print, but the row must still be
    // waiting when ImprimeMesa runs, because taking it is what entitles the run to print.
    // Composing on the next line leaves it in place for that.
    const CheckRequest own{QStringLiteral("7"), 2, 5, 0, QStringLiteral("1")};
    EXPECT_EQ(compose({}, own).Pedido, QStringLiteral("7"));
    EXPECT_EQ(ImprimeMesa(context, {QString(), QStringLiteral("2"), QString(), 1, 0, true, 0}, own), QString());
    EXPECT_TRUE(printed().contains("0007"));
    // The one left is table 8's.
    EXPECT_EQ(pendingRequests(), 1);
    // A run whose table's request another run has taken prints nothing.
    const QByteArray before = printed();
    EXPECT_EQ(ImprimeMesa(context, {QString(), QStringLiteral("2"), QString(), 1, 0, true, 0}, own), QString());
    EXPECT_EQ(printed(), before);
    EXPECT_EQ(pendingRequests(), 1);
}

TEST_F(CheckRun, DirectCallWithoutRequestUsesItsArguments)
{
    addItem(6, QStringLiteral("1"), QStringLiteral("PRATO"), QStringLiteral("UN"), 1, 100);
    // 3 couverts at 10,00; the service charge applies (10 %); discount 4.
    const CheckDocument check = compose({QStringLiteral("6"), QStringLiteral("2"), QString(), 2, 4, true, 3});
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do Couvert")).right(10), QStringLiteral(".....30,00"));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do Acrescimo")).right(10), QStringLiteral(".....10,00"));
    // 100 + 30 + 10 - 4 = 136, and 136 / 2 persons = 68 on the line below. The table has no
    // advance payment to deduct.
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do DAV")).right(10), QStringLiteral("....136,00"));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total por Pessoa")).right(10), QStringLiteral(".....68,00"));
}

TEST_F(CheckRun, NoPersonsShowsTheWholeTotalPerPerson)
{
    addItem(6, QStringLiteral("1"), QStringLiteral("PRATO"), QStringLiteral("UN"), 1, 100);
    // The total is 100 plus the 10 % service charge. A count of zero or less must not be used as a
    // divisor, so the line repeats the total.
    for (int pessoas : {0, -2}) {
        const CheckDocument check = compose({QStringLiteral("6"), QStringLiteral("2"), QString(), pessoas, 0, true, 0});
        EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total por Pessoa")).right(10), QStringLiteral("....110,00")) << pessoas;
    }
}

TEST_F(CheckRun, TableNumberFilledToFour)
{
    // Four digits are a minimum and not a limit: 7 gets three zeros, while the five digits of
    // 12345 are kept.
    const struct {
        int mesa;
        const char *line;
    } cases[] = {{7, "</fn></ce><e><n> 0007</e></n>"}, {12345, "</fn></ce><e><n> 12345</e></n>"}};
    for (const auto &c : cases) {
        addItem(c.mesa, QStringLiteral("1"), QStringLiteral("PRATO"), QStringLiteral("UN"), 1, 1);
        addRequest(QString::number(c.mesa), 1, 0, 0, QStringLiteral("0"));
        // Index 6 is the table's line: five company lines and the title come before it.
        EXPECT_EQ(compose().Cupom.at(6), QString::fromLatin1(c.line)) << c.mesa;
        // Composing does not take the request, so without this the first table's request would
        // still be waiting in the next round.
        db.exec(QStringLiteral("DELETE FROM TBIMPRIME1"));
    }
}

TEST_F(CheckRun, FailuresKeepTheRequestRows)
{
    // The cases fail at different stages: reading the table number, reading the feed count and
    // opening the printer. A null error text means that any message will do, used where the
    // wording is not fixed by the test.
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString error;
    } cases[] = {
        {"table number not a whole number", [&] { addRequest(QStringLiteral("7a"), 1, 0, 0, QStringLiteral("0")); },
         QStringLiteral("'7a' is not a valid integer value")},
        {"feed count not a whole number",
         [&] {
             addRequest(QStringLiteral("7"), 1, 0, 0, QStringLiteral("0"));
             setParameters(QStringLiteral("x"), QStringLiteral("00"), 0, 0);
         },
         QStringLiteral("'x' is not a valid integer value")},
        {"printer port unknown",
         [&] {
             addRequest(QStringLiteral("7"), 1, 0, 0, QStringLiteral("0"));
             setStation(QStringLiteral("NAO"), QStringLiteral("ppTexto"), QStringLiteral("NAO"), QStringLiteral("USB"));
         },
         QString()},
    };
    for (const auto &c : cases) {
        db.exec(QStringLiteral("DELETE FROM TBIMPRIME1"));
        // Puts working parameters back before each case. The station is not reset here, so the
        // case that changes it stands last.
        setParameters(QStringLiteral("0"), QStringLiteral("00"), 0, 0);
        c.arrange();
        const QString error = errorOf([&] { ImprimeMesa(context, {}); });
        if (c.error.isNull())
            EXPECT_FALSE(error.isEmpty()) << c.name;
        else
            EXPECT_EQ(error, c.error) << c.name;
        // A request is removed only by a run that gets through, so after an error it is still
        // there for another attempt.
        EXPECT_EQ(pendingRequests(), 1) << c.name;
    }
}

// --- DAV --------------------------------------------------------------------

TEST_F(CheckRun, DavWithClientAndPayments)
{
    seedTable7();
    db.exec(
        QStringLiteral(
            "INSERT INTO TBCLIENTES (ID, RAZAOSOCIAL, DATANASCIMENTO, CNPJCPF) VALUES (1, 'JOAO DA SILVA', ?, '12345678909')"),
        {QDate(1980, 5, 17)});
    db.exec(QStringLiteral("INSERT INTO TBFORMAPGTO (ID, DESCRICAO) VALUES (1, 'DINHEIRO')"));
    db.exec(QStringLiteral("INSERT INTO TBFORMAPGTO (ID, DESCRICAO) VALUES (2, 'CARTAO CREDITO')"));
    // Two payments under the number 123, which the call below passes in NomeArq. Their sum,
    // 114,45, differs from the DAV's total and is printed as stored.
    db.exec(QStringLiteral("INSERT INTO TBTIPOPAGTOPV (NPV, IDFORMA, VALOR) VALUES (123, 1, 50)"));
    db.exec(QStringLiteral("INSERT INTO TBTIPOPAGTOPV (NPV, IDFORMA, VALOR) VALUES (123, 2, 64.45)"));

    // The DAV number comes in NomeArq, its discount in Desc.
    const CheckDocument check = compose({QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("123"), 2, 5, true, 0});
    ASSERT_TRUE(check.dav);
    // The DAV block follows the five company lines. It has 13 lines here and replaces the title,
    // the table number and the rule below them, which puts the cashier's line at 18.
    const QStringList dav = check.Cupom.mid(5, 13);
    const QStringList expected{
        QStringLiteral(" ") + run('-', 47),
        QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO COMO RECIBO"),
        QStringLiteral(" E COMO GARANTIA DE DOCUMENTO, NAO COMPROVA PGTO"),
        QStringLiteral(" ") + run('-', 47),
        QStringLiteral(" </fn></ce><e><n>DAV: 0000000123</e></N>"),
        QStringLiteral(" </fn></ce><e><n>MESA: 0000000007</e></N>"),
        QStringLiteral(" </ae>") + run('-', 47),
        QStringLiteral(" </ae>Data: 14/12/2026 - 20:05:09"),
        QStringLiteral(" </ae>Cliente: 1 - JOAO DA SILVA"),
        QStringLiteral(" </ae>Data Nasc.: 17/05/1980"),
        QStringLiteral(" </ae>CPF / CNPJ.: 12345678909"),
        // Payments longer than the line: each on its own, under the first.
        QStringLiteral(" F. PGTO: DINHEIRO - 50,00"),
        QStringLiteral("          CARTAO CREDITO - 64,45"),
    };
    EXPECT_EQ(dav.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(check.Cupom.at(18), QStringLiteral(" Operador do Caixa: MARIA"));
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Pagamento Antecipado")), QStringLiteral("<no line Pagamento Antecipado>"));
    // 109,50 + 10,95 - 5,00: no advance payment in a DAV.
    EXPECT_EQ(totalsLine(check.Cupom, QStringLiteral("Total do DAV")).right(10), QStringLiteral("....115,45"));

    // The record keeps the payments as one text with line breaks, independent of how the paper
    // wraps them. Its date is that of the items, 14 December, while the time printed above comes
    // from Now.
    const QVariantMap record = check.cdsImpre.row(0);
    EXPECT_EQ(record.value(QStringLiteral("NPV")).toInt(), 123);
    EXPECT_EQ(record.value(QStringLiteral("PGTO")).toString(), QStringLiteral("DINHEIRO - 50,00\r\nCARTAO CREDITO - 64,45"));
    EXPECT_EQ(record.value(QStringLiteral("CLIENTE")).toString(), QStringLiteral("JOAO DA SILVA"));
    EXPECT_EQ(record.value(QStringLiteral("CNPJ")).toString(), QStringLiteral("12345678909"));
    EXPECT_EQ(record.value(QStringLiteral("DATA")).toDate(), QDate(2026, 12, 14));
}

TEST_F(CheckRun, DavWithoutNumberFailsOnItsPayments)
{
    seedTable7();
    // The plain variant accepts an empty NomeArq, but the DAV variant needs it as a whole number
    // to find its payments. The error comes while composing, before a printer is involved.
    EXPECT_EQ(errorOf([&] {
                  compose({QStringLiteral("7"), QStringLiteral("1"), QString(), 1, 0, true, 0});
              }),
              QStringLiteral("'' is not a valid integer value"));
}

// --- Text output ------------------------------------------------------------

struct DrawerCase : NamedCase {
    // The station's text for using the drawer, stored exactly as given so that the spelling itself
    // is under test.
    const char *usaGaveta;
    bool opens;
};
void PrintTo(const DrawerCase &row, std::ostream *os)
{
    PrintTo(static_cast<const NamedCase &>(row), os);
}

class CheckDrawer : public CheckRun, public testing::WithParamInterface<DrawerCase> {};

// The printer receives the check, a full cut and, only for "SIM", the
// drawer pulse followed by the run's own 250 ms.
TEST_P(CheckDrawer, TextOutputOnAFilePrinter)
{
    seedTable7();
    setStation(QStringLiteral("NAO"), QStringLiteral("ppEscPosEpson"), QString::fromLatin1(GetParam().usaGaveta));
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));
    // Has to come before the run: ImprimeMesa takes the request, and composing afterwards would
    // fall back to the empty arguments.
    const CheckDocument check = compose();

    EXPECT_EQ(ImprimeMesa(context, {}), QString());

    // The expected bytes come from a second printer that is driven by hand with the same lines and
    // commands. It has its own clock, so that its pauses do not mix with those recorded for the
    // run.
    RecordingPauseClock referenceClock;
    PosPrinter reference(852, referenceClock);
    const QString referenceFile = QDir(db.directory()).filePath(QStringLiteral("reference.txt"));
    CarregaConfigImpressao(reference, referenceFile, QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
    reference.Imprimir(check.Cupom);
    reference.CortarPapel(false);
    if (GetParam().opens)
        reference.AbrirGaveta(1);
    // The reference is shut down before its file is read, so the comparison is made on finished
    // output.
    reference.Desativar();
    QFile expected(referenceFile);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed(), expected.readAll());

    using std::chrono::milliseconds;
    // The order counts as well as the lengths: the first 500 ms occur with and without the drawer,
    // and the other two pauses are added only when it opens.
    const std::vector<milliseconds> pauses =
        GetParam().opens ? std::vector{milliseconds(500), milliseconds(500), milliseconds(250)} : std::vector{milliseconds(500)};
    EXPECT_EQ(clock.pauses(), pauses);
    EXPECT_EQ(pendingRequests(), 0);
}

// Only the exact upper-case "SIM" opens the drawer; "sim" is treated like "NAO".
INSTANTIATE_TEST_SUITE_P(Flags, CheckDrawer,
                         testing::Values(DrawerCase{{"Sim"}, "SIM", true}, DrawerCase{{"LowerCase"}, "sim", false},
                                         DrawerCase{{"Nao"}, "NAO", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Tags and printer commands in the company's, the waiter's and the item's
// texts: printed as written, control characters as spaces; no drawer pulse
// and no cut but the check's own.
TEST_F(CheckRun, FreeTextPrintsAsTextAndNeitherCutsNorOpensTheDrawer)
{
    db.exec(QStringLiteral("UPDATE TBEMPRESA SET RAZAO = ?"), {QStringLiteral("BAR <N>DO ZE</N>")});
    // ESC p is the ESC/POS command for the drawer pulse. The ESC and both 0x19 bytes become one
    // space each, while the harmless "p0" stays, so the line reads "MARIA p0" with two spaces
    // after it.
    db.exec(QStringLiteral("UPDATE TBVENDEDORES SET NOME = ? WHERE ID = 3"), {QStringLiteral("MARIA\x1bp0\x19\x19")});
    setStation(QStringLiteral("NAO"), QStringLiteral("ppEscPosEpson"), QStringLiteral("NAO"));
    // Puts a marker in the code, the description and the note, and GS V, the paper cut command, in
    // the description. The columns are still filled correctly afterwards, because a control
    // character is replaced by exactly one space.
    addItem(7, QStringLiteral("78<9"), QStringLiteral("PIZZA </ce>\x1dV0"), QStringLiteral("UN"), 1, 45, 0,
            QStringLiteral("<e>sem\x1bp0\x19\x19 gelo"));
    addRequest(QStringLiteral("7"), 1, 0, 0, QStringLiteral("1"));

    EXPECT_EQ(ImprimeMesa(context, {}), QString());

    const QByteArray check = printed();
    // The line breaks in the expected texts make sure that whole lines are compared, including the
    // filling blanks at their ends.
    for (const QByteArray &text : {QByteArray("BAR <N>DO ZE</N>"), QByteArray("\n Operador do Caixa: MARIA p0  \n"),
                                   QByteArray("\n 78<9         PIZZA </ce> V0          \n"), QByteArray("\n <e>sem p0   gelo\n")})
        EXPECT_TRUE(check.contains(text)) << text.constData() << "\n" << check.toHex(' ').constData();
    EXPECT_FALSE(check.contains("\x1bp"));
    // One cut must remain, the check's own; the following line shows that it stands at the very
    // end of the output.
    EXPECT_EQ(check.count("\x1dV"), 1);
    EXPECT_TRUE(check.endsWith(QByteArray::fromHex("1b32 1b7412 1d5600")));
}

// SALTO1 beyond 50 prints 50 feed lines, and says so in the log.
TEST_F(CheckRun, AFeedCountOutOfRangeIsLoggedAndKeptWithinBounds)
{
    seedTable7();
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));
    // 50 is the highest count allowed and serves as the reference for the larger one.
    setParameters(QStringLiteral("50"), QStringLiteral("00"), 10, 10);
    const QStringList fifty = compose().Cupom;
    // The largest 32-bit whole number still reads as an integer, so it is limited and not rejected
    // as "x" is.
    setParameters(QStringLiteral("2147483647"), QStringLiteral("00"), 10, 10);
    // Starts after the reference check, so that the single message counted below belongs to the
    // second one.
    comanda::test::LogCapture log;
    EXPECT_EQ(compose().Cupom, fifty);
    EXPECT_EQ(log.containing(QStringLiteral("SALTO1 = 2147483647 is out of range (0 to 50): 50 feed lines printed")).size(), 1);
}

TEST_F(CheckRun, PlainTextModelDropsItsMarkersButKeepsOtherTags)
{
    // Only the listed markers disappear, not everything in angle brackets: </ae> and </c> are kept
    // while <c>, <>, </>, </f> and <fn> go. Text that merely looks like a marker can therefore
    // remain on the paper.
    const QStringList lines{QStringLiteral("</ae> <ce><n>NOME</N></ce>"), QStringLiteral("</fn></ce><e><n> 0007</e></n>"),
                            QStringLiteral("<c>x</c><>y</> </f>z<fn>")};
    EXPECT_EQ(withoutTags(lines, check::plainTextMarkers()),
              (QStringList{QStringLiteral("</ae> NOME"), QStringLiteral(" 0007"), QStringLiteral("x</c>y z")}));
}

TEST_F(CheckRun, TextOutputOnANetworkPrinterAndNothingWithoutAStation)
{
    seedTable7();
    // The listener picks its port, so it must exist before the station's path is written.
    TcpSink cashier;
    setStation(QStringLiteral("SIM"), QStringLiteral("ppTexto"), QStringLiteral("SIM"),
               QStringLiteral("TCP:127.0.0.1:%1").arg(cashier.port()));
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));
    ImprimeMesa(context, {});
    const auto received = cashier.connections(1);
    ASSERT_EQ(received.size(), 1u);
    // The plain-text model receives the title and the table number without markers, and lines that
    // end in CR LF.
    EXPECT_TRUE(received[0].contains(" CONFERENCIA DA MESA\r\n 0007\r\n")) << received[0].constData();
    EXPECT_TRUE(received[0].contains(" Total por Pessoa.................47,50\r\n"));

    // No cashier's station on this computer: nothing printed, request gone.
    db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
    addRequest(QStringLiteral("7"), 2, 5, 0, QStringLiteral("1"));
    EXPECT_EQ(ImprimeMesa(context, {}), QString());
    EXPECT_EQ(pendingRequests(), 0);
    // Waits for a second connection for 300 ms and still finds just the one from the first check.
    EXPECT_EQ(cashier.connections(2, std::chrono::milliseconds(300)).size(), 1u);
}

// --- Through a real server --------------------------------------------------

// Two tablets ask for checks at the same moment: each gets its own table's
// check, once, and no request stays behind.
TEST(CheckPrintingServer, TwoTabletsAtTheSameMomentEachGetTheirOwnCheck)
{
    // This test builds its own database because the server, not a local print context, does the
    // printing. With feed, service charge and couvert at 0 the checks stay short.
    comanda::test::TestDatabase db;
    TcpSink cashier;
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (SALTO1, IMPD, CONSUMACAO, COUVERART) VALUES ('0', '00', 0, 0)"));
    db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '1', 'SIM', ?, 'ppTexto', '9600', 'NAO')"),
            {CashierPc, QStringLiteral("TCP:127.0.0.1:%1").arg(cashier.port())});
    for (int mesa : {31, 32})
        db.exec(QStringLiteral(
                    "INSERT INTO TBCOMANDA_DETALHE (MESA, PRODUTO, QTDE, VALOR, TOTAL, STATUS) VALUES (?, ?, 1, 10, 10, 'A')"),
                {mesa, QStringLiteral("PRATO DA MESA %1").arg(mesa)});

    // Declared before the server because the configuration holds a pointer to it: locals are
    // destroyed in reverse order, so the clock outlives the server.
    RecordingPauseClock clock;
    server::ModuleConfig config = comanda::test::moduleConfigFor(db.path());
    // Must match COMPUTADOR in the station's row; under another name the server would find no
    // cashier's station and print nothing.
    config.computerName = CashierPc;
    config.clock = &clock;
    comanda::test::TestServer server(config);

    QString errors;
    std::mutex errorsMutex;
    // Runs on both threads, each with a connection of its own. The lock is taken only after the
    // answer has arrived, so it protects errors without making the two requests wait for each
    // other.
    auto ask = [&](int mesa) {
        const QString error = comanda::test::errorOf(
            *comanda::test::connectClient(server.port()), QStringLiteral("TServerMethods1.AS_Execute"),
            QJsonArray{QStringLiteral("dspResumo"), QJsonArray{QString::number(mesa), 1, 0, 0, QStringLiteral("0")}});
        std::lock_guard<std::mutex> guard(errorsMutex);
        if (error != QLatin1String("<no error>"))
            errors += error;
    };
    std::thread first(ask, 31);
    std::thread second(ask, 32);
    // Both threads are joined before errors is read, which is why the check below needs no lock.
    first.join();
    second.join();
    EXPECT_EQ(errors, QString());

    // Asks for three connections although two are expected, so that a check printed twice has time
    // to show up.
    const auto received = cashier.connections(3, std::chrono::milliseconds(500));
    ASSERT_EQ(received.size(), 2u);
    // Either tablet may be served first, so the two outputs are searched together.
    const QByteArray both = received[0] + received[1];
    for (const char *table : {"0031", "0032"}) {
        EXPECT_EQ(both.count(QByteArray(" ") + table + "\r\n"), 1) << table;
        // table + 2 skips the leading "00", since the item's text has the plain number 31 or 32.
        EXPECT_EQ(both.count(QByteArray("PRATO DA MESA ") + (table + 2)), 1) << table;
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 0);

    // ImprimeMesa as a remote method: the empty text.
    auto client = comanda::test::connectClient(server.port());
    // No request is waiting now, so the arguments decide. Table 31's row is still open, as
    // printing does not close it, and its check is printed again: the third connection below.
    const QJsonValue result = client->call(QStringLiteral("TServerMethods1.ImprimeMesa"),
                                           QJsonArray{QStringLiteral("31"), QStringLiteral("2"), QString(), 1, 0, true, 0});
    // The fallback text appears when the answer is not a string, so a null cannot pass for the
    // expected empty text.
    EXPECT_EQ(result.toString(QStringLiteral("<not text>")), QString());
    EXPECT_EQ(cashier.connections(3).size(), 3u);
}

} // namespace
