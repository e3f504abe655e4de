#include "printing/driver/CodePage.h"

#include "common/Error.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/TextFallbacks.h"

#include <QString>
#include <QStringDecoder>
#include <array>

namespace comanda::printing {

namespace {

// The end of the Latin Extended-B block.
constexpr char32_t LastLatinLetter = 0x24F;

// Qt's ICU-backed converter names of the supported code pages.
const char *converterName(int number)
{
    switch (number) {
    case 852:
        return "IBM852";
    case 850:
        return "IBM850";
    case 860:
        return "IBM860";
    default:
        return nullptr;
    }
}

// An ASCII character a letter of another script stands in for, as printed
// text may hold it: a control character prints as a space, and "<" and ">"
// (from "＜" and the like) as their free-text stand-ins, never as a tag.
char printableAscii(char16_t c)
{
    if (c == '<')
        return LiteralLessByte;
    if (c == '>')
        return LiteralGreaterByte;
    if (c < 0x20 || c == 0x7F)
        return ' ';
    return static_cast<char>(c);
}

} // namespace

QList<int> CodePage::supported()
{
    return {852, 850, 860};
}

const CodePage &CodePage::forNumber(int number)
{
    static const std::array<CodePage, 3> pages{CodePage(852), CodePage(850), CodePage(860)};
    for (const CodePage &page : pages) {
        if (page.number() == number)
            return page;
    }
    throw Error(QStringLiteral("Página de código %1 não suportada: use 852, 850 ou 860").arg(number));
}

CodePage::CodePage(int number) : number_(number), bytes_(0x10000, '\0')
{
    // The upper half of the code page, read through Qt's converter. The
    // lower half is ASCII and is passed through without a table: the IBM
    // converters move some control characters around, which printers do not.
    QByteArray upper;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        upper.append(static_cast<char>(byte));
    QStringDecoder decoder(converterName(number));
    upper_ = decoder.isValid() ? decoder.decode(upper) : QString();
    if (upper_.size() != upper.size())
        throw Error(QStringLiteral("Página de código %1 não disponível neste sistema").arg(number));
    for (qsizetype i = 0; i < upper_.size(); ++i) {
        if (upper_.at(i) != QChar::ReplacementCharacter) // a byte the converter leaves undefined
            bytes_[upper_.at(i).unicode()] = upper.at(i);
    }
    bytes_[LiteralLess] = LiteralLessByte;
    bytes_[LiteralGreater] = LiteralGreaterByte;
    // The stand-ins of the Latin letters the code page lacks, worked out
    // once: accented letters are the common case of printed text.
    for (char32_t c = 0x80; c <= LastLatinLetter; ++c) {
        if (bytes_.at(c) == '\0')
            bytes_[c] = fallback(c);
    }
}

char CodePage::fallback(char32_t character) const
{
    // The compatibility decomposition splits a letter from its accents
    // ("ã" = "a" + tilde) and spells out letters such as "ª".
    const QString decomposed = QString::fromUcs4(&character, 1).normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.unicode() < 0x80)
            return printableAscii(c.unicode());
        if (const char byte = bytes_.at(c.unicode()); byte != '\0')
            return byte;
        break;
    }
    return '?';
}

QByteArray CodePage::encode(QStringView text) const
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.append(static_cast<char>(unit));
        } else if (const char byte = bytes_.at(unit); byte != '\0') {
            out.append(byte);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(lacking(QChar::surrogateToUcs4(unit, text[i + 1].unicode())));
            ++i;
        } else {
            out.append(lacking(unit));
        }
    }
    return out;
}

QByteArray CodePage::lacking(char32_t character) const
{
    const QStringView text = textFallback(character);
    return text.isEmpty() ? QByteArray(1, fallback(character)) : encode(text);
}

QChar CodePage::decode(char byte) const
{
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x80 ? QChar(value) : upper_.at(value - 0x80);
}

} // namespace comanda::printing
