#pragma once

#include <QString>

// The feed count of the printing parameters (TBPARAMETROS.SALTO1), a row the
// tablets may change: kept within 0 to MaxFeedLines, so that no parameter
// can make a ticket of millions of lines.
namespace comanda::printing {

inline constexpr int MaxFeedLines = 50;

// The feed count as a number of lines: the text converted with strictToInt
// (which raises for a text that is not a whole number), then kept within
// 0 to MaxFeedLines (none for 0 or less).
int feedLineCount(const QString &salto);

// Logs a feed count that is a whole number outside 0 to MaxFeedLines and
// says what is printed instead. A print run calls it once, when it reads
// its parameters; a text that is not a whole number raises later, where
// the count is used.
void noteFeedLineCount(const QString &salto);

} // namespace comanda::printing
