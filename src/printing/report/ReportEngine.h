#pragma once

#include "printing/report/PrintRecord.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace comanda::printing {

// A report template: an HTML page with Mustache tags (docs/reports.md). The
// print record is bound under the name `cdsImpre` (a list with one entry per
// record, every field by its name) and the header values by their own names.
// Values are shown as text: whole numbers in decimal, other numbers with
// "#,##0.00", dates "dd/MM/yyyy", null as the empty text.
//
// The page is A4 with 10 mm margins unless the template's head sets it:
//   <meta name="page-width" content="80">   millimetres; without page-height
//                                           the page is as long as the text
//   <meta name="page-height" content="297"> millimetres
//   <meta name="page-margin" content="3">   millimetres on every side
// The text is as wide as the page between the margins; with a height it
// flows over pages of that size. Pages carry nothing but the text (no page
// numbers).
//
// Rendering needs a QGuiApplication (fonts); it may run on any thread.
class ReportTemplate {
public:
    // Reads and parses the file. A missing file, an empty one (blanks only),
    // or one whose Mustache tags do not parse, raises comanda::Error naming
    // the file.
    static ReportTemplate load(const QString &path);

    // Parses a template text; `name` stands for it in error messages. An
    // empty text is refused ("... inválido: modelo vazio").
    ReportTemplate(const QString &name, const QString &text);

    const QString &name() const { return name_; }

    // The template filled with the data: the HTML of the report. Raises
    // comanda::Error when the template cannot be filled.
    QString fill(const PrintRecord &cdsImpre, const QVariantMap &header = {}) const;

    // The filled report laid out on its pages, as a PDF document.
    QByteArray renderPdf(const PrintRecord &cdsImpre, const QVariantMap &header = {}) const;

private:
    QString name_;
    QString text_;
};

} // namespace comanda::printing
