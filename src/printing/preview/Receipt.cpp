/*
 * Turns a receipt's rows into plain values: the text and width of a row from its cells, and a list
 * of lines in which cuts and drawer openings appear as markers.
 */
#include "printing/preview/Receipt.h"

namespace comanda::printing::preview {

QString ReceiptRow::text() const
{
    QString out;
    out.reserve(static_cast<qsizetype>(cells.size()));
    for (const ReceiptCell &cell : cells)
        out += cell.character;
    return out;
}

double ReceiptRow::width() const
{
    // Cells carry their own widths, so the sum can differ from the number of cells.
    double sum = 0;
    for (const ReceiptCell &cell : cells)
        sum += cell.width;
    return sum;
}

QStringList Receipt::lines() const
{
    QStringList out;
    for (const ReceiptRow &row : rows) {
        // Each of these kinds adds one entry, an empty text row included, which keeps the lines in
        // step with the rows.
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            out << row.text();
            break;
        case ReceiptRow::Kind::FullCut:
            out << QStringLiteral("-- corte --");
            break;
        case ReceiptRow::Kind::PartialCut:
            out << QStringLiteral("-- corte parcial --");
            break;
        case ReceiptRow::Kind::Drawer:
            out << QStringLiteral("-- gaveta %1 --").arg(row.drawer);
            break;
        }
    }
    return out;
}

} // namespace comanda::printing::preview
