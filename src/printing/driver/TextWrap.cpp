#include "printing/driver/TextWrap.h"

#include "printing/driver/TextFallbacks.h"

#include <algorithm>

namespace comanda::printing {

namespace {

constexpr QChar Blank = QLatin1Char(' ');

// The length in UTF-16 units of the character at `at` (2 for a surrogate pair).
qsizetype unitsAt(QStringView text, qsizetype at)
{
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

// Where the line that starts at `start` ends: the end of the text when the
// rest fits, else before the last blank that fits (or the blank right after
// the last character that fits), else after the last character that fits
// (at least one, so every line takes something).
qsizetype lineEnd(QStringView text, qsizetype start, int columns, int cellWidth)
{
    int used = 0;
    qsizetype lastBlank = -1;
    qsizetype at = start;
    while (at < text.size()) {
        const qsizetype units = unitsAt(text, at);
        const int width = printedLength(text.sliced(at, units)) * cellWidth;
        if (used + width > columns)
            break;
        if (text[at] == Blank)
            lastBlank = at;
        used += width;
        at += units;
    }
    if (at == text.size() || text[at] == Blank)
        return at == start ? at + unitsAt(text, at) : at;
    if (lastBlank > start)
        return lastBlank;
    return at == start ? at + unitsAt(text, at) : at;
}

qsizetype skipBlanks(QStringView text, qsizetype at)
{
    while (at < text.size() && text[at] == Blank)
        ++at;
    return at;
}

} // namespace

QStringList wrapText(QStringView text, int columns, int cellWidth)
{
    if (printedLength(text) * cellWidth <= columns)
        return {text.toString()};
    QStringList lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = lineEnd(text, start, columns, cellWidth);
        QStringView line = text.sliced(start, end - start);
        while (!line.isEmpty() && line.back() == Blank)
            line.chop(1);
        if (!line.isEmpty())
            lines << line.toString();
        start = skipBlanks(text, end);
    }
    return lines;
}

QStringList wrapAfter(const QString &lead, QStringView text, int columns, int cellWidth)
{
    const int leadLength = printedLength(lead);
    const QStringList pieces = wrapText(text, std::max(columns - leadLength * cellWidth, cellWidth), cellWidth);
    const QString indent(leadLength, Blank);
    QStringList lines;
    for (const QString &piece : pieces)
        lines << (lines.isEmpty() ? lead : indent) + piece;
    return lines;
}

QStringList enclosed(const QStringList &lines, const QString &open, const QString &close)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines)
        out << open + line + close;
    return out;
}

} // namespace comanda::printing
