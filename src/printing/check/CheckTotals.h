#pragma once

#include "printing/check/CheckLayout.h"

#include <QList>
#include <optional>

// The money of a check: a pure function of the item rows' amounts and the
// request's and parameters' charges.
namespace comanda::printing::check {

// The amounts of one item row (equal rows already summed).
struct RowAmounts {
    double total = 0; // TOTAL
    double surcharge = 0; // the row's own ACRESCIMO
};

// What the request and the parameters add or take away.
struct Charges {
    bool serviceCharge = false; // the request asks for the service charge
    double serviceChargePercent = 0; // CONSUMACAO, percent of every item's total
    double couvert = 0; // the artistic couvert's amount
    double discount = 0;
    std::optional<double> advancePayment; // the table check's open advance payments; a DAV has none
    int persons = 1;
};

// The totals and, per row, the surcharge up to and including it (what the
// print record's rows carry).
struct CheckAmounts {
    Totals totals;
    QList<double> runningSurcharge;
};

// The surcharge adds to each row's own ACRESCIMO, when the service charge
// applies, CONSUMACAO percent of its total. Total = products + surcharge -
// discount + couvert - advance payment; per person = total / persons, the
// whole total for persons of 0 or less.
CheckAmounts checkAmounts(const QList<RowAmounts> &rows, const Charges &charges);

} // namespace comanda::printing::check
