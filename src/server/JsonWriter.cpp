/*
 * Writes a QJsonValue as compact JSON by appending to one byte array. appendJson() walks the value
 * recursively and passes each leaf to the helper for its type, and object keys take the same path
 * as string values. The helpers only append, so a caller can mix them with its own output in the
 * same buffer. Text is converted from UTF-16 to UTF-8 unit by unit on the way.
 */
#include "server/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>
#include <charconv>
#include <iterator>
#include <cmath>
#include <utility>

namespace comanda::server::rpc {

namespace {

// Whole numbers up to 2^53 are written as integers, whether they are held
// as integers or as doubles; beyond it as Qt does: an integer held as one
// in full, a double in its shortest form.
constexpr double ExactIntegerLimit = 9007199254740992.0;

// The variant is asked for only when the double is not a whole number below the limit, which
// spares common numbers that cost. It matters for large integers: 9007199254740993 reads as the
// double 9007199254740992, so only the held integer still has the last digit.
void appendNumber(QByteArray &out, const QJsonValue &value)
{
    if (const double d = value.toDouble(); std::isfinite(d) && !(d == std::trunc(d) && std::fabs(d) < ExactIntegerLimit)) {
        if (const QVariant held = value.toVariant(); held.typeId() == QMetaType::LongLong) {
            appendInteger(out, held.toLongLong());
            return;
        }
    }
    appendDouble(out, value.toDouble());
}

void appendEscape(QByteArray &out, char16_t c)
{
    static constexpr char Hex[] = "0123456789abcdef";
    switch (c) {
    case u'"':
        out += "\\\"";
        return;
    case u'\\':
        out += "\\\\";
        return;
    case u'\b':
        out += "\\b";
        return;
    case u'\f':
        out += "\\f";
        return;
    case u'\n':
        out += "\\n";
        return;
    case u'\r':
        out += "\\r";
        return;
    case u'\t':
        out += "\\t";
        return;
    default:
        out += "\\u00";
        out += Hex[(c >> 4) & 0xf];
        out += Hex[c & 0xf];
    }
}

// Expects a code point of 0x80 or more, as ASCII is handled by the caller. Each branch writes the
// lead byte and the middle bytes, and the last line adds the final six bits for all of them.
// U+20AC takes the second branch and gives E2 82 AC.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    out += static_cast<char>(0x80 | (c & 0x3f));
}

} // namespace

void appendInteger(QByteArray &out, qint64 value)
{
    // The longest value, the lowest qint64, takes 20 characters with its sign, so the conversion
    // cannot run out of room. to_chars writes no terminator, hence the explicit length below.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, written.ptr - digits);
}

void appendDouble(QByteArray &out, double d)
{
    // JSON has no infinity or NaN, so both become null. The limit in the next test also keeps the
    // cast to qint64 in range; 3.0 is written as 3, and negative zero as 0.
    if (!std::isfinite(d))
        out += "null";
    else if (d == std::trunc(d) && std::fabs(d) < ExactIntegerLimit)
        appendInteger(out, static_cast<qint64>(d));
    else
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void appendString(QByteArray &out, QStringView text)
{
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Printable ASCII is copied as it is, 0x7f included; only the quote, the backslash and
        // control characters need an escape.
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            appendEscape(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // Both halves make one code point and four bytes: D83D DE00 is U+1F600, written F0 9F
            // 98 80. The extra step keeps the low half from being read again as a lone surrogate.
            appendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            appendUtf8(out, QChar::isSurrogate(c) ? char32_t{QChar::ReplacementCharacter} : char32_t{c});
        }
    }
    out += '"';
}

void appendJson(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        appendNumber(out, value);
        return;
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue element : value.toArray()) {
            if (!std::exchange(first, false))
                out += ',';
            appendJson(out, element);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        out += '{';
        // A named copy, because begin() and end() must come from the same object and toObject()
        // returns a new one at each call.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it != object.begin())
                out += ',';
            appendString(out, it.key());
            out += ':';
            appendJson(out, it.value());
        }
        out += '}';
        return;
    }
    // An undefined value is written as null too, so a key or an array place never ends up without
    // a value.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    }
}

} // namespace comanda::server::rpc
