/*
 * Reshapes numbers, postal codes, tax numbers and telephone numbers for display. The last three
 * are brought to a bare form first, and the length that is left picks the pattern; their
 * characters are not checked to be digits.
 */
#include "methods/Formatting.h"

#include "common/Conversions.h"
#include "common/DecimalFormat.h"

#include <algorithm>

namespace comanda::methods {

namespace {

QString padLeftWithZeros(const QString &text, int width)
{
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

} // namespace

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(begin, end - begin);
}

QString EchoString(const QString &Value)
{
    return Value;
}

QString ReverseString(const QString &Value)
{
    QString reversed = Value;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QString TrataValor(const QString &Tipo, const QString &Valor)
{
    if (Tipo == QLatin1String("L")) {
        // An empty text takes the same way as a given one and comes out as "0,000".
        const QString text = Valor.isEmpty() ? QStringLiteral("0,00") : Valor;
        return decimalText(strictToFloat(text));
    }
    if (Tipo == QLatin1String("G")) {
        if (Valor.isEmpty())
            return QStringLiteral("0.00");
        QString text = Valor;
        // The dots have to go first: "1.234,50" becomes "1234.50", while the other order would
        // also remove the new decimal point and give "123450".
        text.remove(QLatin1Char('.'));
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return text;
    }
    return QString();
}

QString decimalText(double value)
{
    return formatDecimal(value, 3, false);
}

QString FormataCEP(const QString &sCEP)
{
    // Padding comes before trimming, so blanks count toward the 8: "1310100" becomes "01310-100",
    // but " 1310100" is long enough already, loses its blank and comes back as "1310100".
    QString s = trimBlanks(padLeftWithZeros(sCEP, 8));
    if (s.size() != 8)
        return s;
    return s.left(5) + QLatin1Char('-') + s.mid(5, 3);
}

QString FormataCNPJCPF(const QString &fDOC)
{
    QString s = fDOC;
    s.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
    if (s.size() == 11) {
        return s.mid(0, 3) + QLatin1Char('.') + s.mid(3, 3) + QLatin1Char('.') + s.mid(6, 3) + QLatin1Char('-') + s.mid(9, 2);
    }
    if (s.size() == 14) {
        return s.mid(0, 2) + QLatin1Char('.') + s.mid(2, 3) + QLatin1Char('.') + s.mid(5, 3) + QLatin1Char('/') + s.mid(8, 4)
            + QLatin1Char('-') + s.mid(12, 2);
    }
    return s;
}

QString FormataTelefone(const QString &sTelefone)
{
    // After padding the text has at least 11 characters, so the shapes for 8 and 10 are reached
    // only when trimming removes blanks: "12345678" gives "(000) 1234-5678", while the same digits
    // after three blanks give "1234-5678".
    QString s = trimBlanks(padLeftWithZeros(sTelefone, 11));
    switch (s.size()) {
    case 8:
        return s.mid(0, 4) + QLatin1Char('-') + s.mid(4, 4);
    case 10:
        return QLatin1Char('(') + s.mid(0, 2) + QLatin1String(") ") + s.mid(2, 4) + QLatin1Char('-') + s.mid(6, 4);
    case 11:
        return QLatin1Char('(') + s.mid(0, 3) + QLatin1String(") ") + s.mid(3, 4) + QLatin1Char('-') + s.mid(7, 4);
    case 12:
        // For example "551112345678" becomes "+55(11)1234-5678".
        return QLatin1Char('+') + s.mid(0, 2) + QLatin1Char('(') + s.mid(2, 2) + QLatin1Char(')') + s.mid(4, 4) + QLatin1Char('-')
            + s.mid(8, 4);
    default:
        return s;
    }
}

} // namespace comanda::methods
