#pragma once

#include <QList>
#include <QStringView>

// The closest text of the characters the printers' code pages lack. None of
// the code pages a setting may choose (850, 852, 860) holds one of these, so
// without this table they would print as "?":
//
//   ‘ ’ ‚ ‛ ′          '        typographic apostrophes and quotes
//   “ ” „ ‟ ″          "
//   ‐ ‑ ‒ – — ― −      -        hyphens, dashes and the minus sign
//   …                  ...
//   €                  EUR
//   •                  *
//   ™                  TM
//   →                  ->       the arrow of a table transfer's slip
//
// CodePage writes a character it lacks as this text when the table has it,
// otherwise as the letter without its marks ("ã" as "a" on 852), otherwise
// as "?".
namespace comanda::printing {

// The text a character prints as on a code page that lacks it; empty for a
// character the table does not hold.
QStringView textFallback(char32_t character);

// The characters the table holds.
QList<char32_t> textFallbackCharacters();

// How many characters a text prints as on the code pages above: one per
// character (a character outside the Basic Multilingual Plane, a surrogate
// pair, is one "?"), the characters of the table as many as their text has.
// Line widths on tickets and checks are counted with it (TextWrap.h).
int printedLength(QStringView text);

} // namespace comanda::printing
