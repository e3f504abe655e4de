#pragma once

#include "printing/preview/Receipt.h"

#include <QImage>

namespace comanda::printing::preview {

// Paints a receipt as a picture of its paper, one pixel per printer dot:
// the 576 dots of print width between margins of ReceiptMargin, text in a
// monospace receipt font in cells of 12 × 24 dots for the normal font (each
// character as wide as ReceiptCell::width says; bold, underlined, expanded
// and double-height print as such), rows 30 dots apart (54 with
// double-height print), each line placed by its alignment. A full cut is a
// dashed tear line across the paper, a partial cut the same with an uncut
// bridge in the middle, a drawer pulse a small drawer mark; an unknown byte
// is a red box with its value in hexadecimal.
//
// A receipt taller than ReceiptMaxHeight pixels is cut there, with a note
// of the rows left out. Needs a QGuiApplication (fonts); any thread may
// paint.
constexpr int ReceiptMargin = 24;
constexpr int ReceiptMaxHeight = 30000;

QImage paintReceipt(const Receipt &receipt);

} // namespace comanda::printing::preview
