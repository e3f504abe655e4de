#pragma once

#include "printing/PrintContext.h"
#include "printing/PrintRecord.h"

#include <QString>

namespace comanda::printing {

// Prints a report template on an installed printer: the printer whose name
// is the last component of `printerPath` (after its last "\" or ":"),
// compared without regard to case among the installed printers, else the
// printer chosen by the previous report output of this server (at first the
// default printer). The template reaches the items as `cdsImpre`. One copy,
// no dialog. A template that is missing or cannot be prepared raises
// comanda::Error naming it. Outputs of different sessions take turns.
void printReport(const PrintContext &context, const QString &templateName, const QString &printerPath,
                 const PrintRecord &cdsImpre);

} // namespace comanda::printing
