#pragma once

#include "printing/driver/PrinterProfile.h"
#include "printing/preview/Receipt.h"

#include <QByteArrayView>

namespace comanda::printing::preview {

// Reads the bytes a printer of `model` received back into the receipt it
// printed, as the printer would, starting from its state at power-on
// (normal font, left alignment):
//
// - the model's commands (PrinterProfile) set the font, the alignment and
//   the code table, feed lines, cut and pulse the drawer; the initialisation
//   prints nothing;
// - LF ends a line on every model; a line longer than the paper goes on in
//   the next row, as printers do;
// - a line takes the alignment in force when its first character arrives
//   (printers align a line as they start it);
// - other bytes print as characters of the code table in force: `codePage`
//   as the model prints it (PrinterProfile::codePageFor) until a code-table
//   command selects another;
// - control characters outside the model's commands, DEL and bytes the code
//   page leaves undefined become unknown-byte cells; nothing is dropped.
//
// Raises comanda::Error for a code page the driver cannot print.
Receipt readReceipt(QByteArrayView bytes, const PrinterProfile &model, int codePage);

} // namespace comanda::printing::preview
