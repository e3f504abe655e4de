#pragma once

#include <QString>

namespace comanda {

// Strict text-to-number conversions used wherever a number stored or sent as
// text is needed (feed counts, speeds, table numbers, quantities). They fail
// with the error texts the tablets and operators know:
//   "'%s' is not a valid integer value"
//   "'%s' is not a valid floating point value"

// A whole number in 32 bits: optional leading blanks, optional sign, decimal
// digits (or hexadecimal after "$" or "0x"). Anything else, the empty text
// included, raises comanda::Error.
int strictToInt(const QString &text);

// A decimal number written the Brazilian way: "," as decimal separator, no
// thousands separator, optional sign and exponent, surrounding blanks allowed.
// Anything else, blanks only or the empty text included, raises comanda::Error.
double strictToFloat(const QString &text);

QString integerConversionError(const QString &text);
QString floatConversionError(const QString &text);

} // namespace comanda
