#pragma once

#include <QString>

namespace comanda::data {
class Row;
}

namespace comanda::printing {

// A printer station: a row of TBTODOCAIXA, the columns the print runs use,
// every one as text (docs/printers.md). A computer without such a station
// is an empty one.
struct PrinterStation {
    QString caminho; // the printer path (the port text)
    QString gaveta; // the printer model
    QString velocidade; // the serial speed
    QString reduzido; // the width flag
    QString grupo; // the product group a production station prints
    QString usaGaveta; // the cashier station's drawer flag

    // True when the station's model prints plain text (no commands, no tags).
    bool plainText() const;
};

// The station of a TBTODOCAIXA row read with all its columns.
PrinterStation printerStation(const data::Row &row);

} // namespace comanda::printing
