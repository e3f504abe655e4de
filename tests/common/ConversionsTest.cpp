/*
 * Fixes which texts strictToInt() and strictToFloat() accept, and that both refuse the others by
 * throwing an Error whose message quotes the input unchanged.
 */
#include "common/Conversions.h"
#include "common/Error.h"

#include <gtest/gtest.h>

using comanda::Error;
using comanda::strictToFloat;
using comanda::strictToInt;

TEST(StrictToInt, AcceptsWholeNumbers)
{
    // Leading blanks, a plus sign and hexadecimal with $ or 0x are accepted: "$1F" is 1 * 16 + 15
    // = 31. The smallest int is written as a subtraction because 2147483648 alone does not fit an
    // int.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"0", 0},
        {"9600", 9600},
        {"-15", -15},
        {"+7", 7},
        {"  42", 42},
        {"$1F", 31},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(strictToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(StrictToInt, RejectsEverythingElseWithTheConversionError)
{
    // Unlike leading blanks, a trailing one is refused, and 2147483648 is one above the largest
    // int.
    for (const char *text : {"", " ", "12a", "1.5", "42 ", "2147483648", "-", "$", "1 2"}) {
        try {
            strictToInt(QString::fromUtf8(text));
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // texts run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(text)));
        }
    }
}

TEST(StrictToFloat, ReadsTheBrazilianFormat)
{
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral("1234,5")), 1234.5);
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral("-1,5")), -1.5);
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral("2")), 2.0);
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral(",5")), 0.5);
    // Blanks are allowed on both sides here, unlike in strictToInt().
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral(" 3,25 ")), 3.25);
    EXPECT_DOUBLE_EQ(strictToFloat(QStringLiteral("1,5E2")), 150.0);
}

TEST(StrictToFloat, RejectsOtherShapes)
{
    // The dot is refused both as decimal mark and as thousands separator.
    for (const char *text : {"1.234,5", "1.5", "abc", "   ", "", ",", "1,2,3"}) {
        try {
            strictToFloat(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromUtf8(text)));
        }
    }
}
