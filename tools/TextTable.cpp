/*
 * Lays out a table in two passes: the first cleans the cells and finds each column's width, the
 * second pads the lines to those widths.
 */
#include "TextTable.h"

#include <algorithm>

namespace comanda::client {

namespace {

constexpr qsizetype MaxWidth = 40;

QString cell(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    // A text of 41 characters keeps its first 39 and gains the ellipsis, which makes 40.
    if (text.size() > MaxWidth)
        text = text.left(MaxWidth - 1) + QChar(0x2026);
    return text;
}

} // namespace

QString textTable(const QStringList &header, const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QString &name : header)
        widths.append(name.size());
    QList<QStringList> cells;
    for (const QStringList &row : rows) {
        QStringList line;
        for (qsizetype i = 0; i < header.size(); ++i) {
            // value() gives an empty string past the row's end, so a short row gets blank cells;
            // cells beyond the header's count are dropped.
            line.append(cell(row.value(i)));
            widths[i] = std::max(widths[i], line.last().size());
        }
        cells.append(line);
    }

    // Reads the widths by reference, so call it only once the loop above has seen every row.
    auto render = [&](const QStringList &line) {
        QStringList padded;
        for (qsizetype i = 0; i < line.size(); ++i)
            padded.append(line.at(i).leftJustified(widths.at(i)));
        return padded.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    };
    QString out = render(header);
    QStringList rules;
    for (qsizetype w : widths)
        rules.append(QString(w, QLatin1Char('-')));
    out += rules.join(QStringLiteral("  ")) + QLatin1Char('\n');
    for (const QStringList &line : cells)
        out += render(line);
    return out;
}

} // namespace comanda::client
