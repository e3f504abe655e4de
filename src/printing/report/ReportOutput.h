#pragma once

#include "printing/report/PrintRecord.h"
#include "printing/run/PrintContext.h"

#include <QString>
#include <QVariantMap>

namespace comanda::printing {

// The file names of the report templates, in the report folder.
namespace ReportTemplates {
inline const QString ConfMesa = QStringLiteral("FrConfMesa.fr3"); // table check
inline const QString PedMesa = QStringLiteral("FrPedMesa.fr3"); // DAV variant of the check
inline const QString OrdemCozinha = QStringLiteral("FrOrdemCozinha.fr3"); // kitchen ticket, routed
inline const QString OrdemCozinhaS = QStringLiteral("FrOrdemCozinhaS.fr3"); // kitchen ticket, single
} // namespace ReportTemplates

// Prints a report template on an installed printer: the printer whose name
// is the last component of `printerPath` (after its last "\" or ":"),
// compared without regard to case among the installed printers, else the
// printer chosen by the previous report output of this server (at first the
// default printer). The template reaches the items as `cdsImpre` and the
// `header` values by their names (docs/reports.md). One copy, no dialog.
// A relative `templateName` is taken in the report folder of the settings.
// A template that is missing or cannot be prepared raises comanda::Error
// naming it, before anything is printed. When no printer can be chosen
// (none named so, none chosen before, no default printer) it raises
// "Erro Nenhuma impressora Padrão foi detectada", so the caller does not
// count the document as printed. The spooler's failures (no printer, a
// queue that refuses or does not complete the job) raise PrinterError. Outputs of different sessions take turns.
void printReport(const PrintContext &context, const QString &templateName, const QString &printerPath,
                 const PrintRecord &cdsImpre, const QVariantMap &header = {});

// The printer name a station's printer path gives: the text after its last
// "\" or ":", the whole path when it has neither.
QString reportPrinterName(const QString &printerPath);

} // namespace comanda::printing
