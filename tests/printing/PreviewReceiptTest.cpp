// The virtual printer: bytes the driver sends read back into rows of text
// with their attributes, for every model, and painted.

#include "PreviewSupport.h"
#include "printing/PrinterTestSupport.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"

#include <gtest/gtest.h>

using namespace comanda::printing;
using namespace comanda::printing::preview;
using namespace comanda::printing::test;

namespace {

const PrinterProfile &Epson = *findPrinterProfile(QStringLiteral("ppEscPosEpson"));

// One character per cell: 'x' where the attribute is on, '.' where it is off.
QString mask(const ReceiptRow &row, bool FontAttributes::*attribute)
{
    QString out;
    for (const ReceiptCell &cell : row.cells)
        out += cell.font.*attribute ? QLatin1Char('x') : QLatin1Char('.');
    return out;
}

QString repeat(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

struct ModelCase : NamedCase {
    bool formatted; // false for plain text: no commands at all
    bool cuts;
};

void PrintTo(const ModelCase &row, std::ostream *os)
{
    *os << row.name;
}

class PreviewModels : public testing::TestWithParam<ModelCase> {};

TEST_P(PreviewModels, KitchenTicketReadsBackWithItsRowsAttributesAndMarks)
{
    const ModelCase &model = GetParam();
    const PrinterProfile &profile = *findPrinterProfile(QString::fromLatin1(model.name));
    const Receipt receipt = readReceipt(ticketBytes(profile.name, kitchenTicket(), true), profile, 852);

    QStringList expected{QStringLiteral("ORDEM PARA COZINHA"),
                         QStringLiteral("MESA: 12  GARÇOM: Zé"),
                         QStringLiteral("2 x Pizza Calabresa"),
                         QStringLiteral("1 x Açaí na Tigela"),
                         QStringLiteral("sem cebola"),
                         repeat('-', 47),
                         QStringLiteral(" ")};
    if (model.cuts)
        expected << QStringLiteral("-- corte --") << QStringLiteral("-- gaveta 1 --");
    ASSERT_EQ(receipt.lines(), expected);

    const auto &rows = receipt.rows;
    const QString none;
    EXPECT_EQ(mask(rows[0], &FontAttributes::bold), model.formatted ? repeat('x', 18) : repeat('.', 18));
    EXPECT_EQ(mask(rows[0], &FontAttributes::expanded), model.formatted ? repeat('x', 18) : repeat('.', 18));
    EXPECT_EQ(mask(rows[1], &FontAttributes::bold), model.formatted ? repeat('.', 10) + repeat('x', 10) : repeat('.', 20));
    EXPECT_EQ(mask(rows[1], &FontAttributes::expanded), repeat('.', 20));
    EXPECT_EQ(mask(rows[2], &FontAttributes::expanded), model.formatted ? repeat('x', 19) : repeat('.', 19));
    EXPECT_EQ(mask(rows[2], &FontAttributes::bold), repeat('.', 19));
    EXPECT_EQ(mask(rows[4], &FontAttributes::condensed), model.formatted ? repeat('x', 10) : repeat('.', 10));

    EXPECT_EQ(rows[0].alignment, model.formatted ? Alignment::Center : Alignment::Left);
    EXPECT_EQ(rows[1].alignment, Alignment::Left);
    EXPECT_DOUBLE_EQ(rows[0].cells[0].width, model.formatted ? 24.0 : 12.0);
    EXPECT_DOUBLE_EQ(rows[3].cells[0].width, 12.0);
    EXPECT_DOUBLE_EQ(rows[4].cells[0].width, model.formatted ? 576.0 / profile.columnsFor({.condensed = true}, 48) : 12.0);
    for (const ReceiptRow &row : rows) {
        for (const ReceiptCell &cell : row.cells)
            EXPECT_FALSE(cell.unknownByte) << "row " << row.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, PreviewModels,
                         testing::Values(ModelCase{{"ppEscPosEpson"}, true, true}, ModelCase{{"ppEscElgin"}, true, true},
                                         ModelCase{{"ppEscDiebold"}, true, true}, ModelCase{{"ppEscBematech"}, true, true},
                                         ModelCase{{"ppEscDaruma"}, true, true}, ModelCase{{"ppTexto"}, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PreviewReader, UnknownBytesBecomePlaceholdersAndNothingIsDropped)
{
    // BEL, an unknown ESC command and DEL; the X after ESC prints as a letter.
    const Receipt receipt = readReceipt(raw("A\x07"
                                            "B\x1bXC\x7f\n"),
                                        Epson, 852);
    ASSERT_EQ(receipt.rows.size(), 1u);
    const ReceiptRow &row = receipt.rows[0];
    EXPECT_EQ(row.text(), QStringLiteral("A\uFFFDB\uFFFDXC\uFFFD"));
    std::vector<int> unknown;
    for (const ReceiptCell &cell : row.cells)
        unknown.push_back(cell.unknownByte ? *cell.unknownByte : -1);
    EXPECT_EQ(unknown, (std::vector<int>{-1, 0x07, -1, 0x1B, -1, -1, 0x7F}));

    // Plain text knows no commands: a print mode command is two unknown bytes around a "!".
    const Receipt plain = readReceipt(raw("\x1b!\x08N\r\n"), plainTextProfile(), 852);
    EXPECT_EQ(plain.lines(), QStringList{QStringLiteral("\uFFFD!\uFFFDN")});
}

TEST(PreviewReader, FollowsCodeTablesAndWrapsFullLines)
{
    // 0xC6 is "Ă" in PC852 and "ã" in PC850; ESC t selects the table.
    EXPECT_EQ(readReceipt(raw("\xc6\x1bt\x02\xc6\x1bt\x12\xc6\n"), Epson, 852).lines(), QStringList{QStringLiteral("ĂãĂ")});
    EXPECT_EQ(readReceipt(raw("\xc6\n"), Epson, 850).lines(), QStringList{QStringLiteral("ã")});

    // 30 expanded characters: 24 fill the paper, 6 go on in the next row;
    // 64 condensed ones fit one row, the 65th does not.
    const QByteArray expanded = raw("\x1b!\x20") + QByteArray(30, 'E') + '\n';
    EXPECT_EQ(readReceipt(expanded, Epson, 852).lines(), (QStringList{repeat('E', 24), repeat('E', 6)}));
    const QByteArray condensed = raw("\x1b!\x01") + QByteArray(65, 'c') + '\n';
    EXPECT_EQ(readReceipt(condensed, Epson, 852).lines(), (QStringList{repeat('c', 64), repeat('c', 1)}));
}

TEST(PreviewReader, LineTakesTheAlignmentInForceAtItsFirstCharacter)
{
    // Centered block padded by the driver, then right alignment set at the
    // end of a line, which the next line takes.
    // clang-format off
    const Receipt receipt = readReceipt(raw("\x1b" "a\x01TITLE\x1b" "a\x02\nnext\n\x1b" "a\x00" "left\n"), Epson, 852);
    // clang-format on
    ASSERT_EQ(receipt.rows.size(), 3u);
    EXPECT_EQ(receipt.rows[0].alignment, Alignment::Center);
    EXPECT_EQ(receipt.rows[1].alignment, Alignment::Right);
    EXPECT_EQ(receipt.rows[2].alignment, Alignment::Left);
}

// Pixels of a rectangle that are neither paper nor grey marks.
int inkIn(const QImage &image, const QRect &area, bool red = false)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (red ? (c.red() > 150 && c.green() < 80) : (c.value() < 90))
                ++count;
        }
    }
    return count;
}

TEST(PreviewRenderer, PaintsCenteredTextPlaceholdersAndTheTearLine)
{
    // A centered title of 10 expanded characters (240 dots), an unknown
    // byte at the start of the next line, then a full cut.
    // clang-format off
    const QByteArray bytes = raw("\x1b" "a\x01\x1b!\x28" "CENTERED!!\x1b!\x00\n\x1b" "a\x00\x07" "after\n\x1dV\x00");
    // clang-format on
    const Receipt receipt = readReceipt(bytes, Epson, 852);
    ASSERT_EQ(receipt.lines(),
              (QStringList{QStringLiteral("CENTERED!!"), QStringLiteral("\uFFFDafter"), QStringLiteral("-- corte --")}));
    const QImage image = paintReceipt(receipt);
    const int m = ReceiptMargin;
    ASSERT_EQ(image.width(), 576 + 2 * m);
    ASSERT_EQ(image.height(), m + 30 + 30 + 28 + m);

    // The title stands between dots 168 and 408 of the paper.
    EXPECT_EQ(inkIn(image, QRect(m, m, 160, 30)), 0);
    EXPECT_GT(inkIn(image, QRect(m + 168, m, 240, 30)), 200);
    EXPECT_EQ(inkIn(image, QRect(m + 416, m, 160, 30)), 0);
    // The placeholder is red, in the first cell of the second row; no other red.
    EXPECT_GT(inkIn(image, QRect(m, m + 30, 12, 24), true), 20);
    EXPECT_EQ(inkIn(image, QRect(m + 12, m, 576 - 12, 88), true), 0);
    // The tear line crosses the paper in the middle of its row.
    int dashes = 0;
    const int y = m + 60 + 14;
    for (int x = 0; x < image.width(); ++x)
        dashes += image.pixelColor(x, y).value() < 200 ? 1 : 0;
    EXPECT_GT(dashes, image.width() / 3);
}

TEST(PreviewRenderer, ReceiptTallerThanThePictureIsCutWithANote)
{
    QByteArray bytes;
    for (int i = 0; i < 1200; ++i)
        bytes += "line " + QByteArray::number(i) + '\n';
    const Receipt receipt = readReceipt(bytes, Epson, 852);
    ASSERT_EQ(receipt.rows.size(), 1200u);
    const QImage image = paintReceipt(receipt);
    EXPECT_LE(image.height(), ReceiptMaxHeight);
    EXPECT_GT(image.height(), ReceiptMaxHeight - 100);
    // The note stands where the rows end, above the bottom margin, in grey
    // where the rows are black.
    int grey = 0, black = 0;
    for (int y = image.height() - ReceiptMargin - 30; y < image.height() - ReceiptMargin; ++y) {
        for (int x = ReceiptMargin; x < ReceiptMargin + 576; ++x) {
            const int value = image.pixelColor(x, y).value();
            grey += value < 200 ? 1 : 0;
            black += value < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 50);
    EXPECT_EQ(black, 0);
}

} // namespace
