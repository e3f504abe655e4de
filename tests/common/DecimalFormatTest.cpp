/*
 * Checks the text formatDecimal() makes of a double: a comma before the decimals, dots between
 * thousands on request, and rounding to the given number of places.
 */
#include "common/DecimalFormat.h"

#include <gtest/gtest.h>

using comanda::formatDecimal;

TEST(DecimalFormat, RoundsHalfAwayFromZeroAndGroups)
{
    // 0.125 is exact in binary, so it is a true tie and must go up to 0,13. 999.9996 carries into
    // a new group, and -0.0001 loses its sign on becoming zero.
    const struct {
        double value;
        int decimals;
        bool group;
        const char *text;
    } cases[] = {
        {1234.5, 2, true, "1.234,50"},
        {12345678.9, 2, true, "12.345.678,90"},
        {0.0, 2, true, "0,00"},
        {0.125, 2, true, "0,13"},
        {-0.125, 2, true, "-0,13"},
        {2.0, 3, false, "2,000"},
        {1234.5, 3, false, "1234,500"},
        {0.12345, 3, false, "0,123"},
        {1.0005, 3, false, "1,001"},
        {-1.5, 3, false, "-1,500"},
        {999.9996, 3, true, "1.000,000"},
        {-0.0001, 2, true, "0,00"},
        {1e21, 2, true, "1.000.000.000.000.000.000.000,00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDecimal(c.value, c.decimals, c.group), QString::fromUtf8(c.text)) << c.value;
}
