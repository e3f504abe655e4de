/*
 * Turns text into an int or a double by checking the whole of it, so trailing characters make it
 * fail rather than yield a leading number. The integer side walks the characters by hand; the
 * floating side matches one pattern, then rebuilds the text with a point for Qt's parser. Both
 * throw Error quoting the input as it was given.
 */
#include "Conversions.h"

#include "Error.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace comanda {

namespace {

// Value of one digit in the given base (10 or 16), or -1 when it is none.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString integerConversionError(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString floatConversionError(const QString &text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

int strictToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Nothing is left after blanks, sign or prefix: "", "-", "$" and "0x" fail here instead of
    // passing as 0.
    if (i >= n)
        throw Error(integerConversionError(text));

    qint64 value = 0;
    for (; i < n; ++i) {
        const int digit = digitValue(text.at(i), base);
        if (digit < 0)
            throw Error(integerConversionError(text));
        value = value * base + digit;
        // Tested after each digit, so the next multiplication cannot overflow 64 bits. The extra 1
        // lets 2147483648 through for "-2147483648"; without the minus, the range test after the
        // loop rejects it.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            throw Error(integerConversionError(text));
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw Error(integerConversionError(text));
    return static_cast<int>(value);
}

double strictToFloat(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([+-]?)(\d*)(?:,(\d*))?(?:[eE]([+-]?\d+))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    // Both digit groups are optional in the pattern, so "," or "e5" would match; at least one must
    // hold digits.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw Error(floatConversionError(text));
    // The integer part gets a "0" when absent: "-,5e2" becomes "-0.5e2", which is -50.
    QString plain = m.captured(1) + (m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2));
    if (!m.captured(3).isEmpty())
        plain += QLatin1Char('.') + m.captured(3);
    if (!m.captured(4).isEmpty())
        plain += QLatin1Char('e') + m.captured(4);
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw Error(floatConversionError(text));
    return value;
}

} // namespace comanda
