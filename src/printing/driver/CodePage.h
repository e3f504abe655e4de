#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace comanda::printing {

// Conversion of printed text to one of the DOS code pages receipt printers
// carry: 852 (Central European), 850 (Western European) or 860 (Portuguese).
//
// ASCII passes unchanged, control characters included. A character the code
// page has becomes its byte; a character it lacks becomes the closest text it
// has: the text of the fallback table (TextFallbacks.h: typographic quotes as
// plain ones, dashes as "-", "…" as "...", "€" as "EUR"), else the same letter
// without its accent (code page 852 has no "ã", so it prints "a"; "ª" prints
// "a"), else "?". The
// free-text stand-ins of "<" and ">" (LiteralText.h) become their bytes, and
// so do the other forms of those signs ("＜" and the like); a character that
// would otherwise stand for a control character prints as a space.
class CodePage {
public:
    // The code pages a setting may choose.
    static QList<int> supported();

    // The conversion for a code page number; raises comanda::Error for a
    // number that supported() does not list. The tables behind it are built
    // once per process and shared.
    static const CodePage &forNumber(int number);

    int number() const { return number_; }

    QByteArray encode(QStringView text) const;

    // The character a byte prints as: ASCII as it is, the upper half by the
    // code page's table; QChar::ReplacementCharacter for a byte the code
    // page leaves undefined. Used to read printed bytes back.
    QChar decode(char byte) const;

private:
    explicit CodePage(int number);
    char fallback(char32_t character) const;
    // A character the code page lacks: its fallback text, or fallback().
    QByteArray lacking(char32_t character) const;

    int number_;
    // The byte of every character of the Basic Multilingual Plane the code
    // page holds, and the stand-ins of the Latin letters it lacks; 0 for the
    // rest (U+0000 itself is ASCII and never looked up here).
    QByteArray bytes_;
    // The characters of the bytes 0x80 to 0xFF.
    QString upper_;
};

} // namespace comanda::printing
