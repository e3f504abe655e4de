/*
 * Runs the text formatters over tables of input and expected output, passing each literal through
 * q() and naming the input when a row fails. The rows fix exact results for odd input too, such as
 * blanks, short numbers and letters, so a change in the order of padding and trimming shows up
 * here.
 */
#include "common/Error.h"
#include "methods/Formatting.h"

#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::methods;

namespace {

struct Case {
    const char *input;
    const char *expected;
};

// Decodes as UTF-8, so accented literals such as "Pão" reach the formatters as single letters.
QString q(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(TrataValor, ConvertsByKind)
{
    // Kind L reads a decimal comma and rounds to three places, so "0,0005" gives "0,001"; kind G
    // drops dots before turning the comma into a dot, so "1.5" becomes "15". Kinds are
    // case-sensitive, and an unknown one gives an empty string.
    const struct {
        const char *tipo, *valor, *expected;
    } cases[] = {
        {"L", "2", "2,000"},
        {"L", "1234,5", "1234,500"},
        {"L", "1234567,25", "1234567,250"},
        {"L", "0,12345", "0,123"},
        {"L", "0,0005", "0,001"},
        {"L", "-1,5", "-1,500"},
        {"L", "", "0,000"},
        {"G", "1.234,56", "1234.56"},
        {"G", "12,5", "12.5"},
        {"G", "1.5", "15"},
        {"G", "abc", "abc"},
        {"G", "", "0.00"},
        {"l", "2", ""},
        {"g", "2", ""},
        {"X", "5", ""},
        {"", "5", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrataValor(q(c.tipo), q(c.valor)), q(c.expected)) << c.tipo << " " << c.valor;
}

TEST(TrataValor, RejectsWhatIsNotABrazilianDecimal)
{
    // Kind L refuses thousands dots, which G accepts, and blanks, though an empty value counts as
    // zero.
    for (const char *valor : {"1.234,5", "1.5", "abc", "   "}) {
        try {
            TrataValor(QStringLiteral("L"), q(valor));
            ADD_FAILURE() << "no error for " << valor;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(q(valor)));
        }
    }
}

TEST(FormataCEP, PadsTrimsAndPunctuates)
{
    // Zeros pad to eight characters before blanks are trimmed: "1234567 " is already eight long,
    // trims to seven and gets no hyphen.
    const Case cases[] = {
        {"12345678", "12345-678"},  {"1234567", "01234-567"}, {"", "00000-000"},        {"12345-678", "12345-678"},
        {" 12345678", "12345-678"}, {"1234567 ", "1234567"},  {" 123456", "0 123-456"}, {"123456 ", "0123456"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormataCEP(q(c.input)), q(c.expected)) << '"' << c.input << '"';
}

TEST(FormataCNPJCPF, PunctuatesElevenAndFourteenCharacters)
{
    const Case cases[] = {
        {"12345678901", "123.456.789-01"},
        {"123.456.789-01", "123.456.789-01"},
        {"12345678000195", "12.345.678/0001-95"},
        {"12.345.678/0001-95", "12.345.678/0001-95"},
        {"1234", "1234"},
        {"ABCDEFGHIJK", "ABC.DEF.GHI-JK"},
        {"", ""},
        {"12-34", "1234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormataCNPJCPF(q(c.input)), q(c.expected)) << '"' << c.input << '"';
}

TEST(FormataTelefone, ShapesByLengthAfterPaddingAndTrimming)
{
    // Padding to eleven counts blanks: " 32345678" becomes "00 32345678", hence the area code "(00
    // )".
    const Case cases[] = {
        {"32345678", "(000) 3234-5678"},      {"1132345678", "(011) 3234-5678"},    {"11987654321", "(119) 8765-4321"},
        {"551132345678", "+55(11)3234-5678"}, {"   32345678", "3234-5678"},         {" 1132345678", "(11) 3234-5678"},
        {" 32345678", "(00 ) 3234-5678"},     {"(11) 3234-5678", "(11) 3234-5678"}, {"", "(000) 0000-0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormataTelefone(q(c.input)), q(c.expected)) << '"' << c.input << '"';
}

TEST(EchoAndReverse, WorkOnCodeUnits)
{
    EXPECT_EQ(EchoString(q("Pão de queijo")), q("Pão de queijo"));
    EXPECT_EQ(ReverseString(q("abc")), q("cba"));
    EXPECT_EQ(ReverseString(QString()), QString());
    // The emoji takes two UTF-16 units, so reversal swaps its surrogates.
    const QString pizza = QString::fromUtf16(u"a\U0001F355");
    const QString reversed = ReverseString(pizza);
    ASSERT_EQ(reversed.size(), 3);
    EXPECT_EQ(reversed.at(0), pizza.at(2));
    EXPECT_EQ(reversed.at(1), pizza.at(1));
    EXPECT_EQ(reversed.at(2), QLatin1Char('a'));
}
