#include "printing/driver/LiteralText.h"

namespace comanda::printing {

QString literalText(const QString &text)
{
    // Tabs and line breaks count as control characters here too, so a note of two lines becomes
    // one.
    QString out = text;
    for (QChar &c : out) {
        const char16_t unit = c.unicode();
        if (unit == '<')
            c = QChar(LiteralLess);
        else if (unit == '>')
            c = QChar(LiteralGreater);
        else if (unit < 0x20 || unit == 0x7F)
            c = QLatin1Char(' ');
    }
    return out;
}

QStringList literalTexts(const QStringList &texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out << literalText(text);
    return out;
}

} // namespace comanda::printing
