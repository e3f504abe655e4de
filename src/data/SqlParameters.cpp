#include "SqlParameters.h"

#include "common/Conversions.h"
#include "common/Error.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <cmath>
#include <limits>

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

int toInteger(const ParamSpec &spec, const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value)) {
        const double d = value.toDouble();
        if (d != std::floor(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
            fail(spec, integerConversionError(value.toString()));
        return static_cast<int>(d);
    }
    if (value.metaType().id() == QMetaType::QString) {
        try {
            return strictToInt(value.toString().trimmed());
        } catch (const Error &) {
            fail(spec, integerConversionError(value.toString()));
        }
    }
    fail(spec, QStringLiteral("an integer is expected"));
}

// `value`, unless it is beyond MaxNumberParameter; `sent` is how the client wrote it.
double withinRange(const ParamSpec &spec, double value, const QString &sent)
{
    if (!(std::fabs(value) <= MaxNumberParameter))
        fail(spec, QStringLiteral("%1 is out of range: a number may be at most 999999999,999 either way").arg(sent));
    return value;
}

double toFloat(const ParamSpec &spec, const QVariant &value)
{
    if (isNumber(value))
        return withinRange(spec, value.toDouble(), QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    if (value.metaType().id() == QMetaType::QString) {
        // Numbers sent as text are read in either notation: "12.5" or "12,5".
        const QString text = value.toString().trimmed();
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return withinRange(spec, d, text);
        double converted = 0;
        try {
            converted = strictToFloat(text);
        } catch (const Error &) {
            fail(spec, floatConversionError(value.toString()));
        }
        return withinRange(spec, converted, text);
    }
    fail(spec, QStringLiteral("a number is expected"));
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
    case ParamType::Decimal: {
        const double d = toFloat(spec, value);
        const double factor = std::pow(10.0, spec.scale);
        return std::round(d * factor) / factor;
    }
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
        if (value.metaType().id() == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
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
