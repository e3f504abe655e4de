#include "SqlParameters.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "data/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

namespace comanda::data {

QString paramTypeName(ParamType type)
{
    switch (type) {
    case ParamType::Integer: return QStringLiteral("integer");
    case ParamType::Float: return QStringLiteral("float");
    case ParamType::Decimal: return QStringLiteral("decimal");
    case ParamType::Date: return QStringLiteral("date");
    case ParamType::Text: return QStringLiteral("text");
    case ParamType::Untyped: return QStringLiteral("untyped");
    }
    return QString();
}

namespace {

QMetaType metaTypeFor(ParamType type)
{
    switch (type) {
    case ParamType::Integer: return QMetaType(QMetaType::Int);
    case ParamType::Float:
    case ParamType::Decimal: return QMetaType(QMetaType::Double);
    case ParamType::Date: return QMetaType(QMetaType::QDate);
    case ParamType::Text:
    case ParamType::Untyped: return QMetaType(QMetaType::QString);
    }
    return QMetaType(QMetaType::QString);
}

[[noreturn]] void fail(const ParamSpec &spec, const QString &reason)
{
    throw Error(QStringLiteral("Parameter %1: %2").arg(spec.name, reason));
}

bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A whole number written in decimal digits, with an optional sign and
// blanks around it: no hexadecimal, currency signs or exponents.
std::optional<int> decimalInteger(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int toInteger(const ParamSpec &spec, const QVariant &value)
{
    if (isNumber(value)) {
        const double d = value.toDouble();
        if (d != std::floor(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
            fail(spec, integerConversionError(value.toString()));
        return static_cast<int>(d);
    }
    if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::Bool) {
        // A boolean is no number: true is not 1.
        if (const std::optional<int> parsed = decimalInteger(value.toString()))
            return *parsed;
        fail(spec, integerConversionError(value.toString()));
    }
    fail(spec, QStringLiteral("an integer is expected"));
}

[[noreturn]] void outOfRange(const ParamSpec &spec, const QString &sent)
{
    fail(spec, QStringLiteral("%1 is out of range: a number may be at most 999999999,999 either way").arg(sent));
}

// How a client wrote a number: a text as sent, a number in its shortest form.
QString sentForm(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed();
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// A number sent as a number or as a text in either notation ("12.5" or
// "12,5"), exactly as written; refused beyond MaxNumberParameter.
Decimal toDecimal(const ParamSpec &spec, const QVariant &value)
{
    std::optional<Decimal> number;
    if (isNumber(value))
        number = Decimal::fromDouble(value.toDouble());
    else if (value.metaType().id() == QMetaType::QString)
        number = Decimal::parse(value.toString());
    else
        fail(spec, QStringLiteral("a number is expected"));
    if (!number)
        fail(spec, floatConversionError(value.toString()));
    static const Decimal largest = *Decimal::parse(u"999999999.999");
    if (number->compareMagnitude(largest) > 0)
        outOfRange(spec, sentForm(value));
    return *number;
}

double toFloat(const ParamSpec &spec, const QVariant &value)
{
    if (isNumber(value)) {
        const double d = value.toDouble();
        if (!(std::fabs(d) <= MaxNumberParameter))
            outOfRange(spec, sentForm(value));
        return d;
    }
    return toDecimal(spec, value).toDouble();
}

QDate toDate(const ParamSpec &spec, const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        if (d.isValid())
            return d;
        fail(spec, QStringLiteral("'%1' is not a valid date").arg(text));
    }
    fail(spec, QStringLiteral("a date (YYYY-MM-DD) is expected"));
}

} // namespace

QVariant convertParameter(const ParamSpec &spec, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant(metaTypeFor(spec.type));

    switch (spec.type) {
    case ParamType::Integer:
        return toInteger(spec, value);
    case ParamType::Float:
        return toFloat(spec, value);
    case ParamType::Decimal:
        // Rounded to the declared decimals on its digits, never on a double.
        return toDecimal(spec, value).rounded(spec.scale).toVariant();
    case ParamType::Date:
        return toDate(spec, value);
    case ParamType::Text:
        if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QVariantMap)
            fail(spec, QStringLiteral("a text is expected"));
        if (isNumber(value) && value.metaType().id() == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return value.toString();
    case ParamType::Untyped:
        if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QVariantMap)
            fail(spec, QStringLiteral("a plain value is expected"));
        return value;
    }
    return value;
}

SqlText::SqlText(const QString &sql) : original_(sql)
{
    const qsizetype n = sql.size();
    positional_.reserve(n);
    auto isNameStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    auto mayStartSomething = [](QChar c) {
        return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('-') || c == QLatin1Char('/')
            || c == QLatin1Char(':');
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Literal or quoted identifier; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            positional_ += QStringView(sql).mid(i, j - i + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            positional_ += QStringView(sql).sliced(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            positional_ += QStringView(sql).sliced(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            markers_.append(sql.mid(i + 1, j - i - 1).toUpper());
            positional_ += QLatin1Char('?');
            i = j;
        } else {
            // Plain text up to the next quote, comment or marker, at once.
            qsizetype j = i + 1;
            while (j < n && !mayStartSomething(sql.at(j)))
                ++j;
            positional_ += QStringView(sql).sliced(i, j - i);
            i = j;
        }
    }
}

} // namespace comanda::data
