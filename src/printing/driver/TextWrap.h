#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Texts longer than their line, wrapped: the kitchen tickets and the table
// check break every free text (products, notes, extras, removals, names)
// with these, so nothing a waiter wrote is cut off the paper.
//
// Widths are printed columns: a character takes as many columns as it
// prints characters on the code page (printedLength, TextFallbacks.h: "…"
// prints "...", so it takes three), times `cellWidth`: 2 for double-width
// print, 1 otherwise.
namespace comanda::printing {

// The text in lines of at most `columns` columns. A text that fits is one
// line, as it is. A longer one breaks between words: a line ends before the
// last blank that lets it fit, the blanks at a break are dropped, and a word
// longer than a line breaks at the line's end. Only blanks (" ") separate
// words.
QStringList wrapText(QStringView text, int columns, int cellWidth = 1);

// `lead` (a label, a quantity; no tags) and the text wrapped into the rest
// of the line; every further line starts with blanks as wide as `lead`, so
// the text's lines stand under its first column. A text that fits gives the
// one line `lead` + text.
QStringList wrapAfter(const QString &lead, QStringView text, int columns, int cellWidth = 1);

// Every line between `open` and `close` (the line's tags).
QStringList enclosed(const QStringList &lines, const QString &open, const QString &close = {});

} // namespace comanda::printing
