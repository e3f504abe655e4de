// The money of a check on its own: service charge, the rows' own
// surcharges, couvert, discount, advance payments and the amount per
// person. Every expected value is worked out by hand below its case.

#include "printing/check/CheckTotals.h"

#include <gtest/gtest.h>

using namespace comanda::printing::check;

namespace {

struct AmountsCase {
    const char *name;
    QList<RowAmounts> rows;
    Charges charges;
    // expected
    double products;
    double surcharge;
    double total;
    const char *persons;
    double perPerson;
    QList<double> runningSurcharge;
};

Charges charges(bool service, double percent, double couvert, double discount, std::optional<double> advance, int persons)
{
    return Charges{service, percent, couvert, discount, advance, persons};
}

const AmountsCase Cases[] = {
    // Nothing at all: every amount 0, the one person pays 0.
    {"EmptyTable", {}, charges(false, 10, 0, 0, 0.0, 1), 0, 0, 0, "1", 0, {}},
    // 10 % of 50 and of 30: 5 + 3 = 8; 80 + 8 = 88; 88 / 4 = 22.
    {"ServiceCharge", {{50, 0}, {30, 0}}, charges(true, 10, 0, 0, 0.0, 4), 80, 8, 88, "4", 22, {5, 8}},
    // The flag off: the percent counts for nothing, the rows' own 1 + 2 = 3 stay.
    {"RowSurchargesWithoutServiceCharge", {{10, 1}, {10, 2}}, charges(false, 10, 0, 0, 0.0, 1), 20, 3, 23, "1", 23, {1, 3}},
    // Each row adds 10 % of its total and its own: 1 + 1 = 2, then 2 + 1 + 2 = 5; 20 + 5 = 25.
    {"RunningSurcharge", {{10, 1}, {10, 2}}, charges(true, 10, 0, 0, 0.0, 1), 20, 5, 25, "1", 25, {2, 5}},
    // 80 + 8 - 5 + 40 (4 persons at 10) = 123; 123 / 4 = 30.75.
    {"CouvertAndDiscount", {{50, 0}, {30, 0}}, charges(true, 10, 40, 5, 0.0, 4), 80, 8, 123, "4", 30.75, {5, 8}},
    // A table check's advance payments come off the total: 80 - 20 = 60; 60 / 3 = 20.
    {"AdvancePayment", {{50, 0}, {30, 0}}, charges(false, 10, 0, 0, 20.0, 3), 80, 0, 60, "3", 20, {0, 0}},
    // A DAV has no advance line: nothing comes off.
    {"DavWithoutAdvance", {{50, 0}, {30, 0}}, charges(false, 10, 0, 0, std::nullopt, 2), 80, 0, 80, "2", 40, {0, 0}},
    // Everything: 100 + (12.5 + 2) = 114.5; 114.5 - 4.5 + 30 - 40 = 100; 100 / 5 = 20.
    {"EveryCharge", {{100, 2}}, charges(true, 12.5, 30, 4.5, 40.0, 5), 100, 14.5, 100, "5", 20, {14.5}},
    // No persons: the whole total per person, the count shown as given.
    {"NoPersons", {{30, 0}}, charges(false, 10, 0, 0, 0.0, 0), 30, 0, 30, "0", 30, {0}},
    {"NegativePersons", {{30, 0}}, charges(false, 10, 0, 0, 0.0, -2), 30, 0, 30, "-2", 30, {0}},
    // A discount over the whole: 10 - 15 = -5; -5 / 2 = -2.5.
    {"DiscountOverTheTotal", {{10, 0}}, charges(false, 10, 0, 15, 0.0, 2), 10, 0, -5, "2", -2.5, {0}},
};

TEST(CheckAmounts, OfTheRowsAndCharges)
{
    for (const AmountsCase &c : Cases) {
        SCOPED_TRACE(c.name);
        const CheckAmounts amounts = checkAmounts(c.rows, c.charges);
        const Totals &totals = amounts.totals;
        EXPECT_DOUBLE_EQ(totals.products, c.products);
        EXPECT_DOUBLE_EQ(totals.surcharge, c.surcharge);
        EXPECT_DOUBLE_EQ(totals.couvert, c.charges.couvert);
        EXPECT_DOUBLE_EQ(totals.discount, c.charges.discount);
        EXPECT_EQ(totals.advancePayment, c.charges.advancePayment);
        EXPECT_DOUBLE_EQ(totals.total, c.total);
        EXPECT_EQ(totals.persons, QString::fromLatin1(c.persons));
        EXPECT_DOUBLE_EQ(totals.perPerson, c.perPerson);
        ASSERT_EQ(amounts.runningSurcharge.size(), c.runningSurcharge.size());
        for (qsizetype i = 0; i < c.runningSurcharge.size(); ++i)
            EXPECT_DOUBLE_EQ(amounts.runningSurcharge.at(i), c.runningSurcharge.at(i)) << "row " << i;
    }
}

} // namespace
