// Exact decimals and the rules by which a tablet's numbers become parameter
// values: pure logic, no database.

#include "common/Error.h"
#include "data/Decimal.h"
#include "data/SqlParameters.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace comanda;
using namespace comanda::data;

namespace {

// A text or a double as a decimal rounded to `decimals`: its scaled integer
// and its plain text; "-" for a value that is refused.
struct Rounding {
    const char *text; // parsed when set
    double number; // else taken in its shortest form
    int decimals;
    qint64 scaled;
    const char *shown;
};

TEST(Decimal, RoundsTheWrittenDigitsHalfAwayFromZeroToTheScale)
{
    const Rounding cases[] = {
        // NUMERIC(18,3) extremes written as text, exactly.
        {"999999999999999.999", 0, 3, 999999999999999999LL, "999999999999999.999"},
        {"-999999999999999.999", 0, 3, -999999999999999999LL, "-999999999999999.999"},
        {"12345678901234,567", 0, 3, 12345678901234567LL, "12345678901234.567"},
        // 15-digit amounts given as numbers keep their digits.
        {nullptr, 123456789012.345, 3, 123456789012345LL, "123456789012.345"},
        {nullptr, 999999999999.999, 3, 999999999999999LL, "999999999999.999"},
        {nullptr, -0.001, 3, -1, "-0.001"},
        // Binary noise and extra decimals round on the written digits.
        {nullptr, 0.1 + 0.2, 2, 30, "0.3"},
        {nullptr, 0.30000000000000004, 3, 300, "0.3"},
        {nullptr, 1.0005, 3, 1001, "1.001"}, // the double lies below 1.0005
        {nullptr, 2.675, 2, 268, "2.68"}, // ... and below 2.675
        {"-1.0005", 0, 3, -1001, "-1.001"}, // away from zero
        {"2,0004", 0, 3, 2000, "2"},
        {"0.0005", 0, 3, 1, "0.001"},
        {"0.0004999", 0, 3, 0, "0"},
        {"9.9995", 0, 3, 10000, "10"}, // a carry through every digit
        {" +12.50 ", 0, 4, 125000, "12.5"},
        {"1e3", 0, 2, 100000, "1000"},
        {"-0", 0, 3, 0, "0"},
        // Beyond 64 bits once scaled.
        {"9223372036854775.808", 0, 3, 0, "-"},
        {"9223372036854775.807", 0, 3, std::numeric_limits<qint64>::max(), "9223372036854775.807"},
        {"-9223372036854775.808", 0, 3, std::numeric_limits<qint64>::min(), "-9223372036854775.808"},
        {nullptr, 1e16, 3, 0, "-"},
    };
    for (const Rounding &c : cases) {
        const std::optional<Decimal> d = c.text ? Decimal::parse(QString::fromUtf8(c.text)) : Decimal::fromDouble(c.number);
        ASSERT_TRUE(d.has_value()) << (c.text ? c.text : "number");
        const std::optional<qint64> scaled = d->scaled(c.decimals);
        const std::string label = c.text ? c.text : QString::number(c.number, 'g', 17).toStdString();
        if (QLatin1String(c.shown) == QLatin1String("-")) {
            EXPECT_FALSE(scaled.has_value()) << label;
            continue;
        }
        ASSERT_TRUE(scaled.has_value()) << label;
        EXPECT_EQ(*scaled, c.scaled) << label;
        EXPECT_EQ(d->rounded(c.decimals).toString(), QLatin1String(c.shown)) << label;
        EXPECT_EQ(Decimal(*scaled, c.decimals), d->rounded(c.decimals)) << label;
    }
}

TEST(Decimal, ReadsOnlyDecimalTexts)
{
    for (const char *text : {"", " ", "abc", "0x10", "$10", "R$ 10", "1.234,5", "1,2,3", "1e", "1e+", "--1", "inf", "nan", "12a",
                             "true", "1e99999999"}) {
        EXPECT_FALSE(Decimal::parse(QString::fromUtf8(text)).has_value()) << text;
    }
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(Decimal::fromDouble(std::nan("")).has_value());
}

// A stored scaled integer reads as the double nearest its decimal: every
// value of up to 15 significant digits prints back as stored.
TEST(Decimal, AStoredValueReadsAsTheNearestDouble)
{
    const struct {
        qint64 scaled;
        int decimals;
        const char *shortest;
    } cases[] = {
        {29, 1, "2.9"},
        {123456789012345LL, 3, "123456789012.345"},
        {999999999999999LL, 3, "999999999999.999"},
        {-999999999999999LL, 0, "-999999999999999"},
        {12345678901234567LL, 3, "12345678901234.566"}, // 17 digits: beyond what a double carries
        {999999999999999999LL, 3, "1e+15"}, // 18 digits: the nearest double is 10^15
    };
    for (const auto &c : cases) {
        const double read = Decimal(c.scaled, c.decimals).toDouble();
        EXPECT_EQ(QString::number(read, 'g', QLocale::FloatingPointShortest), QLatin1String(c.shortest)) << c.scaled;
    }
    // Held in a QVariant, a decimal reads as a double and as a text.
    const QVariant held = Decimal(-12345, 3).toVariant();
    EXPECT_TRUE(Decimal::holds(held));
    EXPECT_EQ(held.toDouble(), -12.345);
    EXPECT_EQ(held.toString(), QStringLiteral("-12.345"));
}

// What a tablet sends for integer and decimal parameters: decimal digits
// only, refused naming the parameter as the other conversions are.
TEST(ConvertParameter, IntegersAreDecimalDigitsAndDecimalsKeepTheirDigits)
{
    const ParamSpec mesa = ParamSpec::integer(QStringLiteral("PMESA"));
    const struct {
        QVariant sent;
        const char *error;
    } refused[] = {
        {QStringLiteral("0x10"), "Parameter PMESA: '0x10' is not a valid integer value"},
        {QStringLiteral("$10"), "Parameter PMESA: '$10' is not a valid integer value"},
        {QStringLiteral("R$10"), "Parameter PMESA: 'R$10' is not a valid integer value"},
        {QStringLiteral("1e3"), "Parameter PMESA: '1e3' is not a valid integer value"},
        {QStringLiteral("12.0"), "Parameter PMESA: '12.0' is not a valid integer value"},
        {QStringLiteral("99999999999"), "Parameter PMESA: '99999999999' is not a valid integer value"},
        {true, "Parameter PMESA: 'true' is not a valid integer value"},
        {false, "Parameter PMESA: 'false' is not a valid integer value"},
    };
    for (const auto &c : refused) {
        try {
            convertParameter(mesa, c.sent);
            ADD_FAILURE() << c.error;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
    }
    EXPECT_EQ(convertParameter(mesa, QStringLiteral(" -12 ")).toInt(), -12);
    EXPECT_EQ(convertParameter(mesa, QStringLiteral("+7")).toInt(), 7);

    // Decimals: rounded on the digits, within the number bound.
    const ParamSpec stock = ParamSpec::decimal(QStringLiteral("P1"), 18, 3);
    const struct {
        QVariant sent;
        const char *stored;
    } kept[] = {
        {QStringLiteral("999999999,999"), "999999999.999"},
        {QStringLiteral("-999999999.999"), "-999999999.999"},
        {0.30000000000000004, "0.3"},
        {1.0005, "1.001"},
        {QStringLiteral("2,0004"), "2"},
    };
    for (const auto &c : kept) {
        const QVariant converted = convertParameter(stock, c.sent);
        ASSERT_TRUE(Decimal::holds(converted)) << c.stored;
        EXPECT_EQ(converted.toString(), QLatin1String(c.stored));
    }
    // Untyped parameters keep a boolean a boolean: true is never 1.
    const QVariant untyped = convertParameter(ParamSpec::untyped(QStringLiteral("P0")), true);
    EXPECT_EQ(untyped.metaType().id(), QMetaType::Bool);
}

} // namespace
