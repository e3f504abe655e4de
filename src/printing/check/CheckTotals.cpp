/*
 * Sums the item rows in one pass, then applies the check-wide charges once, rounding nothing.
 */
#include "printing/check/CheckTotals.h"

namespace comanda::printing::check {

CheckAmounts checkAmounts(const QList<RowAmounts> &rows, const Charges &charges)
{
    CheckAmounts amounts;
    Totals &totals = amounts.totals;
    for (const RowAmounts &row : rows) {
        totals.surcharge += charges.serviceCharge ? row.total * charges.serviceChargePercent / 100 : 0;
        totals.surcharge += row.surcharge;
        totals.products += row.total;
        // Appended once per row, after both additions, since checkRecord indexes this list by row:
        // at 10 percent, rows of 100 (own surcharge 2) and 50 (none) give 12, then 17.
        amounts.runningSurcharge << totals.surcharge;
    }
    totals.couvert = charges.couvert;
    totals.discount = charges.discount;
    totals.advancePayment = charges.advancePayment;
    totals.total = totals.products + totals.surcharge - charges.discount + charges.couvert;
    if (charges.advancePayment)
        totals.total -= *charges.advancePayment;
    totals.persons = QString::number(charges.persons);
    // Guards the division against a zero count; 120 for 3 persons gives 40.
    totals.perPerson = charges.persons > 0 ? totals.total / charges.persons : totals.total;
    return amounts;
}

} // namespace comanda::printing::check
