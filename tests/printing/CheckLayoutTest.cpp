// The check layout's edge cases, on the pure layout functions: widths,
// cuts and fills that lose or keep characters, amounts.

#include "printing/check/CheckLayout.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace comanda::printing::check;

namespace {

// Values go straight into the layout functions and the returned lines are compared character for
// character, printer markers included, without a database or a printer. The width is chosen first,
// from the station's text, and then passed to the block functions, where it decides the column
// widths and where text is cut or wrapped. A full line is a space followed by 47 characters in the
// normal width or 38 in the reduced one. Expected texts therefore change together with any column,
// fill or marker in the layout.
TEST(CheckLayout, WidthSelection)
{
    // The two widths are decided by opposite tests: the header is normal only for exactly "NAO",
    // the items are reduced only for exactly "SIM". Any other text, such as "" or "nao", fails
    // both and gives a reduced header over normal items.
    const struct {
        const char *reduzido;
        Width header;
        Width items;
    } cases[] = {
        {"NAO", Width::Normal, Width::Normal}, {"SIM", Width::Reduced, Width::Reduced}, {"", Width::Reduced, Width::Normal},
        {"S", Width::Reduced, Width::Normal},  {"nao", Width::Reduced, Width::Normal},  {"sim", Width::Reduced, Width::Normal},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(headerWidth(QString::fromLatin1(c.reduzido)), c.header) << c.reduzido;
        EXPECT_EQ(itemWidth(QString::fromLatin1(c.reduzido)), c.items) << c.reduzido;
    }
}

TEST(CheckLayout, Amounts)
{
    // Dots fill the amount on the left to ten characters: "0,00" has four and gets six. A longer
    // amount is kept whole here, as the 13 characters of 12.345.678,90 show; the cut to the column
    // comes in totalsBlock.
    EXPECT_EQ(amount(0), QStringLiteral("......0,00"));
    EXPECT_EQ(amount(1234.5), QStringLiteral("..1.234,50"));
    EXPECT_EQ(amount(12345678.9), QStringLiteral("12.345.678,90"));
    EXPECT_EQ(amount(-3.5), QStringLiteral(".....-3,50"));

    Totals totals;
    totals.products = 12345678.9;
    totals.persons = QStringLiteral("12345678901");
    // The value column of this block holds ten characters and keeps the leftmost ones:
    // 12.345.678,90 loses its ",90" and the eleven digits of persons lose the last 1.
    const QStringList normal = totalsBlock(Width::Normal, totals);
    EXPECT_EQ(normal.at(1), QStringLiteral(" Total dos Produtos...................12.345.678"));
    EXPECT_EQ(normal.at(6), QStringLiteral(" Numero de Pessoas para Dividir.......1234567890"));
    EXPECT_EQ(normal.size(), 8); // no advance payment line
    EXPECT_EQ(totalsBlock(Width::Reduced, totals).at(1), QStringLiteral(" Total dos Produtos..........12.345.678"));
    totals.advancePayment = 1234.5;
    // Once advancePayment is set, its line takes index 5, between the discount and the total, and
    // moves the later lines down by one.
    EXPECT_EQ(totalsBlock(Width::Reduced, totals).at(5), QStringLiteral(" Pagamento Antecipado..........1.234,50"));
}

TEST(CheckLayout, VariantBlocksOfTableSeven)
{
    // The table number is filled with zeros to four digits, and the line is the same in both
    // widths.
    EXPECT_EQ(tableCheckBlock(Width::Normal, QStringLiteral("7")).at(1), QStringLiteral("</fn></ce><e><n> 0007</e></n>"));
    EXPECT_EQ(tableCheckBlock(Width::Reduced, QStringLiteral("7")).at(1), QStringLiteral("</fn></ce><e><n> 0007</e></n>"));
    // The limit counts the markers too: 17 characters before the number, its 35 digits and 3 of
    // the closing marker make 55, where the line ends.
    EXPECT_EQ(tableCheckBlock(Width::Reduced, QStringLiteral("12345678901234567890123456789012345")).at(1),
              QStringLiteral("</fn></ce><e><n> 12345678901234567890123456789012345</e"));

    Dav dav;
    dav.number = QStringLiteral("42");
    dav.table = QStringLiteral("7");
    dav.date = QStringLiteral("15/12/2026");
    dav.time = QStringLiteral("20:05:09");
    dav.clientCode = QStringLiteral("1");
    dav.clientName = QStringLiteral("CONSUMIDOR FINAL DE NOME MUITO COMPRIDO");
    dav.payments = QStringLiteral("PIX - 10,00");
    // In a DAV the numbers are filled to ten digits, not to the four of a table check.
    EXPECT_EQ(davBlock(Width::Normal, dav).at(5), QStringLiteral(" </fn></ce><e><n>MESA: 0000000007</e></N>"));
    const QStringList reduced = davBlock(Width::Reduced, dav);
    // Checked with ASSERT because the fixed indexes below would otherwise reach past the end. The
    // reduced block spreads its notice over one line more than the normal one, so the table's line
    // is at 6 here and at 5 above.
    ASSERT_EQ(reduced.size(), 14);
    EXPECT_EQ(reduced.at(1), QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO   "));
    // Sixteen blanks follow the ten digits whatever the label, so the DAV line and the table line
    // differ in length by one.
    EXPECT_EQ(reduced.at(5), QStringLiteral(" </ce>DAV: 0000000042") + QString(16, QLatin1Char(' ')));
    EXPECT_EQ(reduced.at(6), QStringLiteral(" </ce>MESA: 0000000007") + QString(16, QLatin1Char(' ')));
    // The client's name wraps under its first column.
    EXPECT_EQ(reduced.at(9), QStringLiteral(" </ae>Cliente: 1 - CONSUMIDOR FINAL DE NOME"));
    // "Cliente: 1 - CONSUMIDOR FINAL DE NOME" has 37 characters, so MUITO no longer fits in 38.
    // The rest goes on after nine blanks, the length of "Cliente: ".
    EXPECT_EQ(reduced.at(10), QStringLiteral(" </ae>         MUITO COMPRIDO"));
    EXPECT_EQ(reduced.at(13), QStringLiteral(" F. PGTO: PIX - 10,00"));
    // Payments that do not fit: every entry on lines of its own, under the first.
    dav.payments = QStringLiteral("PIX - 10,00\r\nCARTAO DE CREDITO VISA EM TRES PARCELAS - 90,00");
    EXPECT_EQ(davBlock(Width::Reduced, dav).mid(13),
              (QStringList{" F. PGTO: PIX - 10,00", "          CARTAO DE CREDITO VISA EM", "          TRES PARCELAS - 90,00"}));
    dav.payments = QStringLiteral("PIX - 10,00\r\nDINHEIRO - 5,00");
    // Label, both entries and the line break between them come to 37 characters, within the 38, so
    // the payments stay one list element with the break inside it. Code that counts elements sees
    // one line where the paper shows two.
    EXPECT_EQ(davBlock(Width::Reduced, dav).mid(13), QStringList{" F. PGTO: PIX - 10,00\r\nDINHEIRO - 5,00"});
}

// Company lines keep their closing tags and wrap what does not fit on the
// paper: 45 characters in the normal width's centred lines (the bold command
// takes the other 3 of the block's 48 columns), 38 after the space in the
// reduced width. A formatted tax number (18) with a telephone (15) always fits.
TEST(CheckLayout, CompanyLinesWrapWhatDoesNotFitOnThePaper)
{
    // The markers are spelled exactly as the block writes them, with </ce> before </N>; the
    // comparison is on the raw text, so their order and case matter.
    const auto centred = [](const char *text) {
        return QStringLiteral(" <ce><n>") + QLatin1String(text) + QStringLiteral("</ce></N>");
    };
    const auto bold = [](const char *text) { return QStringLiteral("</fn><n> ") + QLatin1String(text) + QStringLiteral("</N>"); };
    // Company is filled by position: name, tax number, telephone, city line, state. The city line
    // already carries a state and the block adds the last field after the postal code, which is
    // why "/MG" appears twice. The reduced width leaves out the tax number and prints the
    // telephone without a closing marker.
    const struct {
        const char *name;
        Company company;
        QStringList normal; // the lines between the rules
        QStringList reduced;
    } cases[] = {
        {"ordinary values",
         {QStringLiteral("CANTINA DA SERRA LTDA"), QStringLiteral("11.222.333/0001-81"), QStringLiteral("(032) 3371-0000"),
          QStringLiteral("SAO JOAO DEL REI/MG - 36300-000"), QStringLiteral("MG")},
         {centred("CANTINA DA SERRA LTDA"), centred("CNPJ: 11.222.333/0001-81 Tel: (032) 3371-0000"),
          centred("CIDADE: SAO JOAO DEL REI/MG - 36300-000/MG")},
         {bold("CANTINA DA SERRA LTDA"), QStringLiteral("</fn><n> Tel: (032) 3371-0000"), bold("CIDADE: SAO JOAO DEL REI/MG -"),
          bold("36300-000/MG")}},
        {"a city of 19 characters fills the centred line",
         {QStringLiteral("BAR"), QStringLiteral("123.456.789-09"), QStringLiteral("(012) 3941-2000"),
          QStringLiteral("SAO JOSE DOS CAMPOS/SP - 12245-000"), QStringLiteral("SP")},
         {centred("BAR"), centred("CNPJ: 123.456.789-09 Tel: (012) 3941-2000"),
          centred("CIDADE: SAO JOSE DOS CAMPOS/SP - 12245-000/SP")},
         {bold("BAR"), QStringLiteral("</fn><n> Tel: (012) 3941-2000"), bold("CIDADE: SAO JOSE DOS CAMPOS/SP -"),
          bold("12245-000/SP")}},
        {"the longest ordinary values: a long company name, a city of 25 characters",
         {QStringLiteral("PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA ME"), QStringLiteral("11.222.333/0001-81"),
          QStringLiteral("(051) 3662-1234"), QStringLiteral("SANTO ANTONIO DA PATRULHA/RS - 95500-000"), QStringLiteral("RS")},
         {centred("PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA"), centred("ME"),
          centred("CNPJ: 11.222.333/0001-81 Tel: (051) 3662-1234"), centred("CIDADE: SANTO ANTONIO DA PATRULHA/RS -"),
          centred("95500-000/RS")},
         {bold("PIZZARIA E CHURRASCARIA RECANTO DO"), bold("SABOR LTDA ME"), QStringLiteral("</fn><n> Tel: (051) 3662-1234"),
          bold("CIDADE: SANTO ANTONIO DA PATRULHA/RS -"), bold("95500-000/RS")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList normal = companyBlock(Width::Normal, c.company);
        // The first and last lines are the rules, compared separately below; what is left between
        // them must match in number as well as in text.
        EXPECT_EQ(normal.mid(1, normal.size() - 2), c.normal);
        EXPECT_EQ(normal.first(), QStringLiteral(" ") + QString(47, QLatin1Char('-')));
        EXPECT_EQ(normal.last(), QStringLiteral(" </fn>") + QString(47, QLatin1Char('-')));
        const QStringList reduced = companyBlock(Width::Reduced, c.company);
        EXPECT_EQ(reduced.mid(1, reduced.size() - 2), c.reduced);
        // In the reduced width the marker stands before the leading space; in the normal width the
        // space comes first.
        EXPECT_EQ(reduced.first(), QStringLiteral("</ae> ") + QString(38, QLatin1Char('-')));
        EXPECT_EQ(reduced.last(), QStringLiteral("</fn> ") + QString(38, QLatin1Char('-')));
    }
}

TEST(CheckLayout, ItemLines)
{
    const QString w47(47, QLatin1Char('d'));
    // Item is filled by position: code, description, unit, quantity, unit price, total, detail.
    // The code is cut to 13 characters, so the 14 digits of the first case lose their 9. The
    // description gets what is left of the line, 47 - 13 = 34 or 38 - 13 = 25 characters, and
    // continues under its own start. A short description is filled to 24. An item with a detail
    // ends with a rule, one without has none. Figures too wide for the reduced line are cut at 39
    // characters, as left(39) shows.
    const struct {
        const char *name;
        Width width;
        Item item;
        QStringList lines;
    } cases[] = {
        {"long code and description, normal",
         Width::Normal,
         {QStringLiteral("78910001001039"), QStringLiteral("DESCRICAO COM TRINTA CARACTERES"), QStringLiteral("UNIDADE"),
          QStringLiteral("1,000"), QStringLiteral("1,000"), QStringLiteral("1,000"), QString()},
         {QStringLiteral(" 7891000100103DESCRICAO COM TRINTA CARACTERES"),
          QStringLiteral("      1,000     UNIDADE  1,000         1,000")}},
        {"long code and description, reduced",
         Width::Reduced,
         {QStringLiteral("78910001001039"), QStringLiteral("DESCRICAO COM TRINTA CARACTERES"), QStringLiteral("UNIDADE"),
          QStringLiteral("1,000"), QStringLiteral("1,000"), QStringLiteral("1,000"), QString()},
         {QStringLiteral(" 7891000100103DESCRICAO COM TRINTA"), QStringLiteral("              CARACTERES"),
          QStringLiteral("      1,000 UNIDADE  1,000     1,000")}},
        {"description longer than its column, normal",
         Width::Normal,
         {QStringLiteral("7891000100103"), QStringLiteral("PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA"),
          QStringLiteral("UN"), QStringLiteral("1,000"), QStringLiteral("89,90"), QStringLiteral("89,90"), QString()},
         {QStringLiteral(" 7891000100103PIZZA GRANDE DE CALABRESA COM"),
          QStringLiteral("              CATUPIRY E BORDA RECHEADA"),
          QStringLiteral("      1,000     UN       89,90         89,90")}},
        {"detail of exactly the width",
         Width::Normal,
         {QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), QStringLiteral("1,000"), QStringLiteral("1,000"),
          QStringLiteral("1,000"), w47},
         {QStringLiteral(" 1            X                       "),
          QStringLiteral("      1,000     UN       1,000         1,000"), QStringLiteral(" ") + w47,
          QStringLiteral(" ") + QString(47, QLatin1Char('-'))}},
        {"detail one longer than the width",
         Width::Normal,
         {QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), QStringLiteral("1,000"), QStringLiteral("1,000"),
          QStringLiteral("1,000"), w47 + QStringLiteral("z")},
         {QStringLiteral(" 1            X                       "),
          QStringLiteral("      1,000     UN       1,000         1,000"), QStringLiteral(" ") + w47, QStringLiteral(" z"),
          QStringLiteral(" ") + QString(47, QLatin1Char('-'))}},
        {"detail beyond twice the width goes on",
         Width::Reduced,
         {QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), QStringLiteral("1,000"), QStringLiteral("1,000"),
          QStringLiteral("12.345.678,900"), QString(38, QLatin1Char('a')) + QString(38, QLatin1Char('b')) + QStringLiteral("c")},
         {QStringLiteral(" 1            X                       "),
          QStringLiteral("      1,000 UN       1,00012.345.678,900").left(39),
          QStringLiteral(" ") + QString(38, QLatin1Char('a')), QStringLiteral(" ") + QString(38, QLatin1Char('b')),
          QStringLiteral(" c"), QStringLiteral(" ") + QString(38, QLatin1Char('-'))}},
        {"a note wraps between words",
         Width::Normal,
         {QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("UN"), QStringLiteral("1,000"), QStringLiteral("1,000"),
          QStringLiteral("1,000"),
          QStringLiteral("bem passada, sem cebola e sem pimenta; cliente com alergia a amendoim!! sem nozes")},
         {QStringLiteral(" 1            X                       "),
          QStringLiteral("      1,000     UN       1,000         1,000"),
          QStringLiteral(" bem passada, sem cebola e sem pimenta; cliente"),
          QStringLiteral(" com alergia a amendoim!! sem nozes"), QStringLiteral(" ") + QString(47, QLatin1Char('-'))}},
    };
    // Joining the lines compares their number and their text at once, and a failure shows the
    // whole item.
    for (const auto &c : cases)
        EXPECT_EQ(itemLines(c.width, c.item).join(QLatin1Char('|')), c.lines.join(QLatin1Char('|'))) << c.name;
}

TEST(CheckLayout, FeedLines)
{
    // Zero and negative counts both give no lines, so a caller need not check the count first.
    EXPECT_TRUE(feedLines(Width::Normal, 0).isEmpty());
    EXPECT_TRUE(feedLines(Width::Normal, -3).isEmpty());
    // Feed lines are not empty strings but blanks over the full reduced width, one space plus 38.
    EXPECT_EQ(feedLines(Width::Reduced, 2), (QStringList{QString(39, QLatin1Char(' ')), QString(39, QLatin1Char(' '))}));
}

} // namespace
