// The check's company block as the printers print it, read back from the
// bytes the driver sends: every line on its own row, whole where the paper
// holds it, for every model.

#include "PreviewSupport.h"
#include "printing/check/CheckLayout.h"
#include "printing/preview/ReceiptReader.h"

#include <gtest/gtest.h>

using namespace comanda::printing;
using namespace comanda::printing::preview;
using namespace comanda::printing::test;

namespace {

// Company lines of 42 to 45 characters, one of 51 (a city of 25 characters)
// and a name of 48: the lengths where the centred block fills its 48
// columns with the bold command, and longer ones, which go on in a centred
// line of their own. (The plain-text model gets the check's lines without
// their markers.)
TEST(CheckOnPaper, CompanyLinesPrintWholeOnTheirOwnRowsOnEveryModel)
{
    const QString dashes(47, QLatin1Char('-'));
    for (const char *model : {"ppEscPosEpson", "ppEscBematech", "ppEscDaruma"}) {
        for (const int cityLength : {16, 17, 18, 19, 25}) {
            SCOPED_TRACE(std::string(model) + ", city of " + std::to_string(cityLength));
            const check::Company company{QStringLiteral("PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA ME"),
                                         QStringLiteral("11.222.333/0001-81"), QStringLiteral("(032) 3371-0000"),
                                         QString(cityLength, QLatin1Char('C')) + QStringLiteral("/MG - 36300-000"),
                                         QStringLiteral("MG")};
            const PrinterProfile &profile = *findPrinterProfile(QString::fromLatin1(model));
            const Receipt receipt =
                readReceipt(ticketBytes(profile.name, check::companyBlock(check::Width::Normal, company)), profile, 852);

            QStringList printed;
            for (const QString &line : receipt.lines())
                printed << line.trimmed();
            const QString city = QStringLiteral("CIDADE: ") + company.cityLine + QStringLiteral("/MG");
            const QStringList cityLines = city.size() <= 45
                ? QStringList{city}
                : QStringList{city.left(city.indexOf(QLatin1String(" 36300"))), QStringLiteral("36300-000/MG")};
            EXPECT_EQ(printed.mid(0, 5 + cityLines.size()),
                      QStringList({dashes, QStringLiteral("PIZZARIA E CHURRASCARIA RECANTO DO SABOR LTDA"), QStringLiteral("ME"),
                                   QStringLiteral("CNPJ: 11.222.333/0001-81 Tel: (032) 3371-0000")})
                          + cityLines + QStringList{dashes});
            for (const ReceiptRow &row : receipt.rows) {
                EXPECT_LE(row.width(), Receipt::PaperDots) << row.text().toStdString();
                for (const ReceiptCell &cell : row.cells)
                    EXPECT_FALSE(cell.unknownByte) << row.text().toStdString();
            }
        }
    }
}

} // namespace
