#pragma once

#include "printing/driver/PrinterProfile.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace comanda::printing::preview {

// The paper of a receipt printer as a preview shows it: what a printer
// printed, row by row, read back from the bytes it received.
//
// Distances are in printer dots: 8 dots per millimetre, 576 dots of print
// width (80 mm paper), where the normal font holds 48 characters of 12 dots,
// the condensed font 64 (of 9 dots; the model's ratio, 57 for Daruma) and
// the expanded font 24.

// One printed character.
struct ReceiptCell {
    QChar character;
    FontAttributes font;
    // Width on the paper, in dots.
    double width = 0;
    // A byte the model gives no meaning to (a control character, an unknown
    // command, a byte the code page leaves undefined): printed as a
    // placeholder showing its value; `character` is then U+FFFD.
    std::optional<unsigned char> unknownByte;
};

// One row of the paper: a printed line, or a mark where the printer cut
// the paper or pulsed the cash drawer.
struct ReceiptRow {
    enum class Kind { Text, FullCut, PartialCut, Drawer };

    Kind kind = Kind::Text;
    // Text rows: the characters from the left edge of the printed text, and
    // the alignment of the line on the paper.
    std::vector<ReceiptCell> cells;
    Alignment alignment = Alignment::Left;
    // Drawer rows: the drawer pulsed, 1 or 2.
    int drawer = 0;

    // The characters of a text row (an unknown byte as U+FFFD), as they
    // stand: the alignment is not applied. Empty for a mark.
    QString text() const;
    // The printed width of a text row, in dots.
    double width() const;
};

struct Receipt {
    static constexpr int PaperDots = 576;
    static constexpr int NormalColumns = 48;

    std::vector<ReceiptRow> rows;

    // The rows as text: text rows by text(), marks as "-- corte --",
    // "-- corte parcial --" and "-- gaveta N --".
    QStringList lines() const;
};

} // namespace comanda::printing::preview
