// Byte-exact output of the tag translation and the code-page conversion,
// model by model, as the driver produces it for Imprimir.

#include "common/Error.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/CodePage.h"
#include "printing/driver/TextFallbacks.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/PosPrinter.h"

#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// An aggregate whose first initializer is its NamedCase base, hence the inner braces around each
// case's name; model, text and expected bytes follow in that order.
struct TagCase : NamedCase {
    const char *model;
    QString text;
    QByteArray expected;
};

class TagTranslation : public testing::TestWithParam<TagCase> {};

TEST_P(TagTranslation, GivesTheModelsBytes)
{
    const TagCase &c = GetParam();
    RecordingPauseClock clock;
    // Each case needs a new printer: the font record is kept between translations, so a tag left
    // open by one case would change the line width of the next.
    PosPrinter printer(852, clock);
    ASSERT_TRUE(printer.setModelo(QString::fromLatin1(c.model)));
    const QByteArray out = printer.Traduzir(c.text);
    // Compared as hex so that a mismatch shows the control bytes, which would be invisible in the
    // text printed after it.
    EXPECT_EQ(out.toHex(' '), c.expected.toHex(' ')) << out.constData();
}

// ESC ! sets the whole print mode with one byte, so attributes are added up: bold 08 and expanded
// 20 together are sent as 28, and 00 ends them all.
const QByteArray boldOn = hex("1b2108");
const QByteArray normal = hex("1b2100");
const QByteArray expandedOn = hex("1b2120");
const QByteArray abc = QByteArrayLiteral("ABC");
// Two characters longer than a normal line of 48 columns, so that the cut at the line width can be
// seen.
const QByteArray longLine = QByteArray(50, 'x');

// Centred blocks are filled to the line width: 48 columns, 64 when condensed, 24 when expanded is
// still on at the block's end. ABC leaves 45 blanks, 22 before and 23 after. Command bytes inside
// the block count as columns: expanded switched on and off takes 3 + 3 + 3 = 9, leaving 19 and 20;
// left on, 24 - 6 gives 9 and 9. A line break counts as one: AB, break, CD takes 5, leaving 21 and
// 22. What passes the width is dropped, and a block that is never closed is not centred.
INSTANTIATE_TEST_SUITE_P(
    EscPos, TagTranslation,
    testing::Values(
        TagCase{{"bold"}, "ppEscPosEpson", "<n>Mesa</n>", boldOn + "Mesa" + normal},
        TagCase{{"capitalBoldOff"}, "ppEscPosEpson", "<n>Mesa</N>", boldOn + "Mesa" + normal},
        TagCase{{"tagsInAnyCase"}, "ppEscPosEpson", "<N>Mesa</n>", boldOn + "Mesa" + normal},
        TagCase{{"expandedThenBold"}, "ppEscPosEpson", "<e><n>", expandedOn + hex("1b2128")},
        TagCase{{"normalFont"}, "ppEscPosEpson", "<e><n>X</fn>Y", expandedOn + hex("1b2128") + "X" + normal + "Y"},
        TagCase{{"alignment"}, "ppEscPosEpson", "</ce>T</ae>", hex("1b6101") + "T" + hex("1b6100")},
        // Inverted print is a command of its own, outside the print mode byte.
        TagCase{{"inverted"}, "ppEscPosEpson", "<i><e>X</e></i>", hex("1d4201") + expandedOn + "X" + normal + hex("1d4200")},
        TagCase{{"normalFontEndsInverted"}, "ppEscPosEpson", "<i>X</fn>Y", hex("1d4201") + "X" + hex("1d4200") + normal + "Y"},
        TagCase{{"normalFontWithoutInverted"}, "ppEscPosEpson", "<n>X</fn>", boldOn + "X" + normal},
        TagCase{{"lineBreaks"}, "ppEscPosEpson", "A\r\nB\nC", "A\nB\nC"},
        TagCase{{"centered"}, "ppEscPosEpson", "<ce>ABC</ce>", blanks(22) + abc + blanks(23)},
        TagCase{{"expandedClosedInsideBlock"},
                "ppEscPosEpson",
                "<ce><e>ABC</e></ce>",
                blanks(19) + expandedOn + abc + normal + blanks(20)},
        TagCase{{"expandedOpenInsideBlock"}, "ppEscPosEpson", "<ce><e>ABC</ce>", blanks(9) + expandedOn + abc + blanks(9)},
        TagCase{
            {"expandedAroundBlock"}, "ppEscPosEpson", "<e><ce>ABC</ce></e>", expandedOn + blanks(10) + abc + blanks(11) + normal},
        TagCase{{"condensedBlock"}, "ppEscPosEpson", "<c><ce>ABC</ce>", hex("1b2101") + blanks(30) + abc + blanks(31)},
        TagCase{{"blockWithoutEnd"}, "ppEscPosEpson", "<ce>ABC\r\n", "ABC\n"},
        TagCase{{"blockEndsLinesLater"},
                "ppEscPosEpson",
                "<ce>" + QString::fromLatin1(longLine) + "\r\nX</ce>Z",
                longLine.first(48) + "Z"},
        TagCase{{"blockSpansLines"}, "ppEscPosEpson", "<ce>AB\r\nCD</ce>", blanks(21) + "AB\nCD" + blanks(22)},
        TagCase{{"unknownTags"}, "ppEscPosEpson", "<xyz>A<fn><>B</f>", "<xyz>A<fn><>B</f>"},
        TagCase{{"tagStartsAtLastBracket"}, "ppEscPosEpson", "1<2<n>3", "1<2" + boldOn + "3"},
        TagCase{{"bracketWithoutEnd"}, "ppEscPosEpson", "a<n", "a<n"},
        TagCase{{"codePage852"},
                "ppEscPosEpson",
                QStringLiteral("Pão à moda, Café ç"),
                QByteArrayLiteral("Pao a moda, Caf\x82 \x87")},
        // Free text: its signs are never tags, its control characters spaces,
        // one character on paper for each, inside centred blocks as well.
        TagCase{{"freeTextSigns"}, "ppEscPosEpson", "<n>" + literalText("<e>x</ce>") + "</n>", boldOn + "<e>x</ce>" + normal},
        TagCase{{"freeTextControls"}, "ppEscPosEpson", literalText(QStringLiteral("a\x1bp0\x19\x19\x1dV0\r\nb")), "a p0   V0  b"},
        TagCase{{"freeTextInCenteredBlock"},
                "ppEscPosEpson",
                "<ce>" + literalText("<e>AB") + "</ce>",
                blanks(21) + "<e>AB" + blanks(22)},
        TagCase{{"freeTextClosesNoBlock"}, "ppEscPosEpson", "<ce>A" + literalText("</ce>") + "\r\nB", "A</ce>\nB"},
        TagCase{{"otherFormsOfTheSigns"}, "ppEscPosEpson", QStringLiteral("\uFF1Cn\uFF1E\uFE64e\uFE65"), "<n><e>"}));

// Known tags give no bytes here, so only the text takes up room in a centred block: 48 - 3 leaves
// 22 and 23. An expanded tag still open halves the line to 24 although nothing is sent for it,
// leaving 10 and 11. Unknown tags stay as text, and a carriage return is kept where the ESC/POS
// cases drop it.
INSTANTIATE_TEST_SUITE_P(
    PlainText, TagTranslation,
    testing::Values(TagCase{{"boldIsBare"}, "ppTexto", "<n>Mesa</n>\r\n", "Mesa\r\n"},
                    TagCase{{"everyKnownTagIsEmpty"}, "ppTexto", "</fn><e></e></N></ae></ce><c>X", "X"},
                    TagCase{{"centered"}, "ppTexto", "<ce>ABC</ce>", blanks(22) + abc + blanks(23)},
                    TagCase{{"expandedClosedInsideBlock"}, "ppTexto", "<ce><e>ABC</e></ce>", blanks(22) + abc + blanks(23)},
                    TagCase{{"expandedOpenInsideBlock"}, "ppTexto", "<ce><e>ABC</ce>", blanks(10) + abc + blanks(11)},
                    TagCase{{"unknownTag"}, "ppTexto", "<b>X", "<b>X"}, TagCase{{"invertedIsBare"}, "ppTexto", "<i>X</i>", "X"},
                    TagCase{{"freeTextSigns"}, "ppTexto", literalText("<n>X</n>"), "<n>X</n>"}));

TEST(TagTranslationState, TagsInFreeTextWorkWhenAllowedAndControlsStaySpaces)
{
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    ASSERT_TRUE(printer.setModelo(QStringLiteral("ppEscPosEpson")));
    const QString note = literalText(QStringLiteral("<n>sem\x1bp0\x19\x19</n>"));
    EXPECT_EQ(printer.Traduzir(note), "<n>sem p0  </n>");
    // The switch acts when text is translated, not when literalText marks it: the same note now
    // has its bold tags obeyed. ESC and the two 19 bytes still become one space each, so the p0
    // after ESC stays plain text.
    printer.setTagsInFreeText(true);
    EXPECT_EQ(printer.Traduzir(note), boldOn + "sem p0  " + normal);
}

// ppEscElgin and ppEscDiebold share the ESC/POS bytes. ppEscBematech and ppEscDaruma have separate
// on and off commands instead of one mode byte, so nested attributes close one by one: bold and
// expanded around X give 11 0e, X, 14 13. For ppEscBematech the text falls to page 850, where ã is
// c6, though the printer was made for 852. A condensed ppEscDaruma line has 57 columns, so ABC
// gets 27 blanks on both sides.
INSTANTIATE_TEST_SUITE_P(
    VendorModels, TagTranslation,
    testing::Values(TagCase{{"elginIsEscPos"}, "ppEscElgin", "<n>X</fn>", boldOn + "X" + normal},
                    TagCase{{"dieboldIsEscPos"}, "ppEscDiebold", "</ce><e>X", hex("1b6101") + expandedOn + "X"},
                    TagCase{{"bematechBold"}, "ppEscBematech", "<n>X</n>", hex("1b45") + "X" + hex("1b46")},
                    TagCase{{"bematechExpanded"}, "ppEscBematech", "<e>X</e>", hex("1b5701") + "X" + hex("1b5700")},
                    TagCase{{"bematechWithoutPage852PrintsIn850"}, "ppEscBematech", QStringLiteral("ã"), hex("c6")},
                    TagCase{{"bematechWithoutInvertedPrintsPlain"}, "ppEscBematech", "<i>X</i>", "X"},
                    TagCase{{"darumaFont"}, "ppEscDaruma", "<n><e>X</e></n>", hex("110e") + "X" + hex("1413")},
                    TagCase{
                        {"darumaCondensedBlock"}, "ppEscDaruma", "<c><ce>ABC</ce>", hex("0f") + blanks(27) + abc + blanks(27)}));

TEST(TagTranslationState, FontRecordOutlivesThePrint)
{
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    printer.Traduzir(QStringLiteral("<e>"));
    EXPECT_TRUE(printer.Fonte().expanded);
    // Expanded from the call before is still in force, so the line is 24 wide: 24 - 3 = 21, split
    // into 10 and 11, where a new printer would give 22 and 23. The command itself is not sent
    // again.
    EXPECT_EQ(printer.Traduzir(QStringLiteral("<ce>ABC</ce>")), blanks(10) + abc + blanks(11));
    printer.Traduzir(QStringLiteral("</fn>"));
    // The normal font tag brings the record back to its default; without it the next text would
    // still be measured as expanded.
    EXPECT_EQ(printer.Fonte(), FontAttributes{});
}

struct EncodingCase {
    int codePage;
    QString text;
    QByteArray expected;
};

class CodePageEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(CodePageEncoding, PrintsTheLetterOrItsBareForm)
{
    const EncodingCase &c = GetParam();
    EXPECT_EQ(CodePage::forNumber(c.codePage).encode(c.text).toHex(' '), c.expected.toHex(' '));
}

// The number of bytes need not be the number of characters: the euro sign becomes EUR, so "€ 10 ✓"
// goes from 6 characters to 8 bytes. U+1F355 takes two UTF-16 units in a QString but must give a
// single "?", so encoding has to go by code point. The same letter differs by page: ã is c6 in
// 850, 84 in 860 and a bare a in 852.
INSTANTIATE_TEST_SUITE_P(Pages, CodePageEncoding,
                         testing::Values(
                             // Letters 852 has, and the Portuguese ones it lacks as bare letters.
                             EncodingCase{852, QStringLiteral("çéÇÉáíóú"), hex("87828090a0a1a2a3")},
                             EncodingCase{852, QStringLiteral("ãõêàÃÕÊÀªº"), "aoeaAOEAao"},
                             EncodingCase{850, QStringLiteral("ãõêàÃÕÊÀªº"), hex("c6e48885c7e5d2b7a6a7")},
                             EncodingCase{860, QStringLiteral("ãõêÃÕ"), hex("8494888e99")},
                             // Control characters pass unchanged; what has no letter prints "?".
                             EncodingCase{852, QString::fromLatin1("\x1b\x1a\x1c\x7f\r\n", 6), hex("1b1a1c7f0d0a")},
                             EncodingCase{850, QStringLiteral("€ 10 ✓"), "EUR 10 ?"},
                             EncodingCase{852, QString::fromUcs4(U"\U0001F355"), "?"},
                             // Typographic quotes, dashes, the ellipsis and the euro sign as the
                             // closest text every page has; letters with marks a page lacks bare.
                             EncodingCase{850, QStringLiteral("“Sem sal” – é o pão’s… €5 • ™"),
                                          "\"Sem sal\" - " + hex("82") + " o p" + hex("c6") + "o's... EUR5 * TM"},
                             EncodingCase{852, QStringLiteral("“Sem sal” – é o pão’s… €5 — ő"),
                                          "\"Sem sal\" - " + hex("82") + " o pao's... EUR5 - " + hex("8b")},
                             EncodingCase{860, QStringLiteral("‘ß’ „x‟ ‒ ― − ″ ′ ŷ"), "'" + hex("e1") + "' \"x\" - - - \" ' y"}));

// No code page a setting may choose holds a character of the fallback table:
// every one prints as its text, and the printed length that lines are
// measured with is the length of the encoded bytes.
TEST(CodePageEncoding, FallbackTextsAreWhatEveryPagePrints)
{
    QString all;
    for (const char32_t c : textFallbackCharacters())
        all += QString::fromUcs4(&c, 1);
    // The whole table in one string, then mixed texts in which accented letters, fallbacks of
    // several characters and a surrogate pair make characters, UTF-16 units and bytes differ in
    // number.
    const QString texts[] = {all, QStringLiteral("alergia a amendoim… “sem nozes” – €"), QString::fromUcs4(U"pizza \U0001F355!"),
                             QStringLiteral("çãõ ő ŷ ✓")};
    for (const int page : CodePage::supported()) {
        const CodePage &codePage = CodePage::forNumber(page);
        for (const char32_t c : textFallbackCharacters()) {
            const QString character = QString::fromUcs4(&c, 1);
            // Fails once a supported page encodes one of these characters with a byte of its own,
            // since that byte would differ from the encoded fallback text. Adding a page or a
            // table entry has to keep the two apart.
            EXPECT_EQ(codePage.encode(character), codePage.encode(textFallback(c)))
                << page << " U+" << std::hex << static_cast<unsigned>(c);
        }
        // printedLength is given no page, so one number must fit them all: the euro sign counts 3,
        // the pizza sign 1. If a page gave another count, lines measured with it would come out
        // too long or too short there.
        for (const QString &text : texts)
            EXPECT_EQ(codePage.encode(text).size(), printedLength(text)) << page << " " << text.toStdString();
    }
}

TEST(CodePageEncoding, OnlyThePrintersPagesAreAccepted)
{
    // The page number is checked when it is looked up and also when a printer is made, so a wrong
    // one shows before any text is encoded.
    EXPECT_THROW(CodePage::forNumber(1252), Error);
    EXPECT_THROW(PosPrinter(437), Error);
}

} // namespace
