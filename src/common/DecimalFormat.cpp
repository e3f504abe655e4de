/*
 * Formats a double by working on its decimal digits as text: the digits are cut and rounded with a
 * carry, then grouped, joined and signed. The sign is set aside first, so rounding goes by
 * magnitude.
 */
#include "DecimalFormat.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace comanda {

// `decimals` must not be negative, since it indexes the fraction.
QString formatDecimal(double value, int decimals, bool groupThousands)
{
    if (!std::isfinite(value))
        return QString::number(value);

    // Shortest round-trip decimal form, without exponent: digits and a point.
    QString text = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const bool negative = std::signbit(value) && value != 0.0;

    qsizetype point = text.indexOf(QLatin1Char('.'));
    QString intPart = point < 0 ? text : text.left(point);
    QString fracPart = point < 0 ? QString() : text.mid(point + 1);

    // Round half away from zero at the wanted number of decimals.
    const bool roundUp = fracPart.size() > decimals && fracPart.at(decimals) >= QLatin1Char('5');
    fracPart = fracPart.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    if (roundUp) {
        // The carry runs over both parts as one string: 9.995 at 2 decimals gives "999", then
        // "000", then "1000", split again into "10" and "00".
        QString digits = intPart + fracPart;
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits.at(i) == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
        }
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
        intPart = digits.left(digits.size() - decimals);
        fracPart = digits.right(decimals);
    }
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");

    if (groupThousands) {
        // Going from the right keeps the remaining positions valid: "1234567" becomes "1234.567",
        // then "1.234.567".
        for (qsizetype pos = intPart.size() - 3; pos > 0; pos -= 3)
            intPart.insert(pos, QLatin1Char('.'));
    }

    QString result = intPart;
    if (decimals > 0)
        result += QLatin1Char(',') + fracPart;
    // Tested after rounding, so -0.001 at 2 decimals gives "0,00" without a minus.
    const bool allZero = !result.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (negative && !allZero)
        result.prepend(QLatin1Char('-'));
    return result;
}

} // namespace comanda
