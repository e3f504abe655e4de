/*
 * Converts text between Qt's UTF-16 strings and Windows-1252 bytes through one pair of lookup
 * tables. The tables are filled by running all 256 byte values through Qt's own codec on the first
 * call of either encode() or decode(), and both then read the same constant instance. encode()
 * looks up single code units and falls back to bareLetters(), then to a question mark; decode() is
 * a plain lookup per byte.
 */
#include "data/TextCodec.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace comanda::data::win1252 {

namespace {

// The codec's mapping both ways, learnt once from the stack's codec.
struct Mapping {
    // Zero marks a byte without a mapping; byte 0 itself maps to zero too, so decode() has to tell
    // the two apart.
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;

    Mapping()
    {
        QStringDecoder decoder("windows-1252");
        QStringEncoder encoder("windows-1252");
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const QString decoded = decoder.decode(QByteArrayView(&c, 1));
            if (decoded.size() != 1)
                continue;
            // Only characters that travel back to the same byte are mapped.
            const QByteArray back = encoder.encode(decoded);
            if (encoder.hasError() || back != QByteArray(1, c)) {
                // The error state sticks to the encoder, so without the reset each later byte
                // would be rejected as well.
                encoder.resetState();
                continue;
            }
            toUnicode[byte] = decoded.at(0).unicode();
            fromUnicode.insert(decoded.at(0).unicode(), c);
        }
    }
};

const Mapping &mapping()
{
    static const Mapping instance;
    return instance;
}

// The letters of a character that Windows-1252 lacks, without their marks,
// when they can all be held; empty otherwise.
QByteArray bareLetters(const QString &character, const Mapping &map)
{
    const QString decomposed = character.normalized(QString::NormalizationForm_D);
    QByteArray result;
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        const auto it = map.fromUnicode.constFind(c.unicode());
        // A non-letter gives nothing even when the table has it: "≠" decomposes to "=" and a mark,
        // and becomes "?" rather than "=".
        if (it == map.fromUnicode.constEnd() || !c.isLetter())
            return {};
        result.append(*it);
    }
    return result;
}

} // namespace

QByteArray encode(const QString &given)
{
    // Composed first: "e" followed by a combining acute is the one "é".
    const QString text = given.normalized(QString::NormalizationForm_C);
    const Mapping &map = mapping();
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            result.append(static_cast<char>(c.unicode()));
            continue;
        }
        const auto it = map.fromUnicode.constFind(c.unicode());
        if (it != map.fromUnicode.constEnd()) {
            result.append(*it);
            continue;
        }
        // A surrogate pair is taken as one character and so yields one replacement; a lone
        // surrogate is replaced by itself.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QByteArray bare = bareLetters(text.mid(i, length), map);
        result.append(bare.isEmpty() ? QByteArray("?") : bare);
        i += length - 1;
    }
    return result;
}

QString decode(const char *bytes, qsizetype size)
{
    const Mapping &map = mapping();
    QString result(size, Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const char16_t mapped = map.toUnicode[byte];
        out[i] = QChar(mapped || byte == 0 ? mapped : char16_t(0xFFFD));
    }
    return result;
}

} // namespace comanda::data::win1252
