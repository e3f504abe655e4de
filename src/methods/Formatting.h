#pragma once

#include <QString>

// The text formatters the tablets call and the printouts use. None of them
// touches the database or any session state; each result depends only on its
// arguments. Lengths and positions are in UTF-16 code units. Inputs that do
// not have the expected shape are passed through as described per function.
namespace comanda::methods {

// Value unchanged.
QString EchoString(const QString &Value);

// The code units of Value in reverse order (a surrogate pair comes out with
// its halves swapped).
QString ReverseString(const QString &Value);

// Converts a value by kind (case matters):
//   "L": Brazilian decimal text -> three decimals, "," separator, no grouping
//        ("1234,5" -> "1234,500"; empty means "0,00"). A text that is not such
//        a number raises comanda::Error "'%s' is not a valid floating point value".
//   "G": empty -> "0.00"; otherwise drops every "." and turns "," into ".".
//   anything else: the empty text.
QString TrataValor(const QString &Tipo, const QString &Valor);

// A number as TrataValor "L" shows it ("1234,500"), made from the value
// itself: what printouts show of a stored quantity or price. Any value
// prints, never failing on text the program formatted itself.
QString decimalText(double value);

// Postal code: left-padded with "0" to 8, trimmed; 8 characters become
// "DDDDD-DDD", anything else is returned trimmed.
QString FormataCEP(const QString &sCEP);

// Tax number without ".", "-", "/": 11 characters become "DDD.DDD.DDD-DD",
// 14 become "DD.DDD.DDD/DDDD-DD", anything else comes back cleaned.
QString FormataCNPJCPF(const QString &fDOC);

// Telephone: left-padded with "0" to 11, trimmed, then shaped by length
// (8: "DDDD-DDDD", 10: "(DD) DDDD-DDDD", 11: "(DDD) DDDD-DDDD",
// 12: "+DD(DD)DDDD-DDDD"); any other length is returned as it stands.
QString FormataTelefone(const QString &sTelefone);

// Trims characters below 33 (space and control characters) at both ends.
QString trimBlanks(const QString &text);

} // namespace comanda::methods
