#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The text of the table check and of its DAV variant: every line, its
// literal text, its width and the printer tags it carries (PosPrinter
// translates them). Pure functions from values to lines; the check run
// (CheckPrinting) decides when each block goes on the check.
//
// Widths count characters, tags included: "cut to n" keeps the first n
// characters, so a long value can cut a closing tag off a line. Almost every
// line starts with one space. The values are free text: the lines hold them
// as literalText() makes them, so they print exactly as written and never
// as tags (LiteralText.h); only the CR LF between payment entries stays.
namespace comanda::printing::check {

// The two widths: 47 columns (normal) and 38 (reduced).
enum class Width { Normal, Reduced };
int columns(Width width);

// The station's REDUZIDO, compared exactly, chooses the widths: "NAO" prints
// the company, variant, heading, totals, footer and feed lines normal, any
// other value reduced; "SIM" prints the item lines reduced, any other value
// normal. So a value that is neither gives a mixed check.
Width headerWidth(const QString &reduzido);
Width itemWidth(const QString &reduzido);

// An amount as checks show it: "#,##0.00" in the Brazilian format,
// left-filled with "." to 10 characters (a longer one is kept whole).
QString amount(double value);

// The company identification.
struct Company {
    QString name; // RAZAO
    QString taxNumber; // CNPJ, formatted
    QString phone; // FONE1, formatted
    QString cityLine; // city + "/" + state + " - " + postal code
    QString state; // ESTADO
};

// What the DAV variant shows above the items.
struct Dav {
    QString number; // the DAV number as text, zero-filled to 10 when shown
    QString table; // the table number as text
    QString date;
    QString time;
    QString clientCode;
    QString clientName;
    QString birthDate;
    QString taxNumber; // the client's, as stored
    QString payments; // the payment entries joined with CR LF
};

// One item row as the check shows it. The numbers are texts as decimalText
// makes them from the stored values ("2,000").
struct Item {
    QString code; // GTIN
    QString description; // PRODUTO
    QString unit; // UNIDADE
    QString quantity; // QTDE
    QString unitPrice; // VALOR
    QString total; // TOTAL
    QString detail; // DETALHEITEM
};

// The totals block. The advance payment line is shown only in the table
// check (set); the DAV has none.
struct Totals {
    double products = 0;
    double surcharge = 0;
    double couvert = 0;
    double discount = 0;
    std::optional<double> advancePayment;
    double total = 0;
    QString persons; // the person count as decimal text
    double perPerson = 0;
};

// The company name, tax number and telephone, city line. Each line keeps
// its closing tags and shows what fits on the paper: 45 characters in the
// normal width's centred lines, 38 after the space in the reduced width.
QStringList companyBlock(Width width, const Company &company);
// The title "CONFERENCIA DA MESA" and the table number (zero-filled to 4).
QStringList tableCheckBlock(Width width, const QString &table);
QStringList davBlock(Width width, const Dav &dav);
// The operator line and the column headings.
QStringList headings(Width width, const QString &operatorName);
QStringList itemLines(Width width, const Item &item);
QStringList totalsBlock(Width width, const Totals &totals);
QStringList footer(Width width);
// `count` lines of one space and `columns` spaces; none for 0 or less.
QStringList feedLines(Width width, int count);

// The markers a check for a plain-text station loses (withoutTags in
// PlainText.h): the formatting tags of plainTextTags(), then "</N>" once
// more, so one that the removals before put together goes too.
const QStringList &plainTextMarkers();

} // namespace comanda::printing::check
