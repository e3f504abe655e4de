#pragma once

#include <QString>

namespace comanda {

// Fixed-point formatting in the Brazilian number format ("," decimal
// separator, "." thousands separator), rounding half away from zero on the
// shortest decimal form of the value, so 0.125 becomes "0,13" and 1.0005
// becomes "1,001" as a person reading the number would expect.
//
//   formatDecimal(1234.5, 2, true)  -> "1.234,50"   (pattern "#,##0.00")
//   formatDecimal(1234.5, 3, false) -> "1234,500"
QString formatDecimal(double value, int decimals, bool groupThousands);

// The amount pattern of printed checks: "#,##0.00".
inline QString formatAmount(double value)
{
    return formatDecimal(value, 2, true);
}

} // namespace comanda
