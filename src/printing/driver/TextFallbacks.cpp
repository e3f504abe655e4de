/*
 * Looks up replacement texts for characters the printers' code pages lack, and counts printed
 * columns with the same table, so that measured widths follow the replacements. An entry added to
 * the table changes both the lookup and the widths.
 */
#include "printing/driver/TextFallbacks.h"

#include <QChar>
#include <array>

namespace comanda::printing {

namespace {

struct Fallback {
    char32_t character;
    const char16_t *text;
};

constexpr std::array<Fallback, 22> Fallbacks{{
    {0x2018, u"'"},   {0x2019, u"'"},  {0x201A, u"'"},  {0x201B, u"'"},  {0x2032, u"'"}, {0x201C, u"\""},
    {0x201D, u"\""},  {0x201E, u"\""}, {0x201F, u"\""}, {0x2033, u"\""}, {0x2010, u"-"}, {0x2011, u"-"},
    {0x2012, u"-"},   {0x2013, u"-"},  {0x2014, u"-"},  {0x2015, u"-"},  {0x2212, u"-"}, {0x2026, u"..."},
    {0x20AC, u"EUR"}, {0x2022, u"*"},  {0x2122, u"TM"}, {0x2192, u"->"},
}};

} // namespace

QStringView textFallback(char32_t character)
{
    // No entry has an empty text, so an empty result can only mean that the character is absent.
    for (const Fallback &fallback : Fallbacks) {
        if (fallback.character == character)
            return QStringView(fallback.text);
    }
    return {};
}

QList<char32_t> textFallbackCharacters()
{
    QList<char32_t> characters;
    for (const Fallback &fallback : Fallbacks)
        characters << fallback.character;
    return characters;
}

int printedLength(QStringView text)
{
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t character = text[i].unicode();
        // The table holds nothing below 0x80, so plain ASCII skips the lookup.
        if (character < 0x80) {
            ++length;
            continue;
        }
        // A surrogate without its partner is not joined and counts as one character by itself.
        if (QChar::isHighSurrogate(character) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const QStringView fallback = textFallback(character);
        // "a…→" gives 1 + 3 + 2 = 6.
        length += fallback.isEmpty() ? 1 : static_cast<int>(fallback.size());
    }
    return length;
}

} // namespace comanda::printing
