/*
 * Turns client values into the types that statement parameters are declared with, and rewrites
 * statement texts from named to positional markers. convertParameter() settles nulls first and
 * then picks one converter by declared type; a value that doesn't fit ends in fail(), which raises
 * an Error naming the parameter. SqlText cuts a text into pieces with pieceEnd(), copies each
 * piece as it stands and replaces the markers. The two halves share no state; a caller matches
 * them through the names in markers(), in the order of the question marks.
 */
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

// The switch has no default, so a compiler can warn when a new ParamType is left out. A value
// outside the enumeration gives an empty name.
QString paramTypeName(ParamType type)
{
    switch (type) {
    case ParamType::Integer:
        return QStringLiteral("integer");
    case ParamType::Float:
        return QStringLiteral("float");
    case ParamType::Decimal:
        return QStringLiteral("decimal");
    case ParamType::Date:
        return QStringLiteral("date");
    case ParamType::Text:
        return QStringLiteral("text");
    case ParamType::Untyped:
        return QStringLiteral("untyped");
    }
    return QString();
}

namespace {

// The type that a null carries once its parameter is known. A decimal null is typed as a double,
// and an untyped one as a text, since it has no value to take a type from.
QMetaType metaTypeFor(ParamType type)
{
    switch (type) {
    case ParamType::Integer:
        return QMetaType(QMetaType::Int);
    case ParamType::Float:
    case ParamType::Decimal:
        return QMetaType(QMetaType::Double);
    case ParamType::Date:
        return QMetaType(QMetaType::QDate);
    case ParamType::Text:
    case ParamType::Untyped:
        return QMetaType(QMetaType::QString);
    }
    return QMetaType(QMetaType::QString);
}

// Being noreturn, it lets the converters end on a call to it without returning a value. Both texts
// go in through one arg() call, so a "%2" inside a parameter name is not taken for a placeholder.
[[noreturn]] void fail(const ParamSpec &spec, const QString &reason)
{
    throw Error(QStringLiteral("Parameter %1: %2").arg(spec.name, reason));
}

// Goes by the type held, not by whether the value could be converted: the text "12" and a boolean
// are no numbers here and take the callers' other branches.
bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A whole number written in decimal digits, with an optional sign and
// blanks around it: no hexadecimal, currency signs or exponents.
std::optional<int> decimalInteger(const QString &text)
{
    // The pattern is checked before toInt(), which then only has to catch overflow: " +12 " gives
    // 12, "1e3" stops at the pattern, and "2147483648" passes it but doesn't fit an int.
    static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Accepts whole numbers within the range of int, sent as a number or as a text. 3.0 gives 3, while
// 2.5 is refused rather than rounded.
int toInteger(const ParamSpec &spec, const QVariant &value)
{
    if (isNumber(value)) {
        const double d = value.toDouble();
        // The range must be tested before the cast, which is undefined for a double that int
        // cannot hold. NaN fails the first comparison because it differs from itself, and the
        // infinities fail the range tests.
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
    // Parsed from text so that the limit is exact in decimal, which a double would not be. Keep it
    // equal to MaxNumberParameter, which toFloat() uses, and to the limit in the message of
    // outOfRange().
    static const Decimal largest = *Decimal::parse(u"999999999.999");
    if (number->compareMagnitude(largest) > 0)
        outOfRange(spec, sentForm(value));
    return *number;
}

// Numbers are checked directly as doubles. Everything else goes through toDecimal(), so texts get
// the same notations, limit and messages as decimal parameters.
double toFloat(const ParamSpec &spec, const QVariant &value)
{
    if (isNumber(value)) {
        const double d = value.toDouble();
        // Written as a negated "at most" so that NaN is refused too: each comparison with NaN is
        // false, and a plain "greater than" would let it through.
        if (!(std::fabs(d) <= MaxNumberParameter))
            outOfRange(spec, sentForm(value));
        return d;
    }
    return toDecimal(spec, value).toDouble();
}

// Texts are tried as ISO first and then as day/month/year, so "2024-03-05" and "05/03/2024" both
// give 5 March 2024. A date with a time loses the time.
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
    // Must come before the switch: the converters would refuse a null as a value of the wrong
    // type. An empty text is a value, not a null, so an integer parameter refuses it while a text
    // parameter keeps it.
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
        // Written with the shortest digits that read back as the same double, so 0.1 becomes "0.1"
        // without a tail of rounding digits.
        if (isNumber(value) && value.metaType().id() == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return value.toString();
    // Only lists and maps are refused; other values pass unchanged, with the type they came with.
    case ParamType::Untyped:
        if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QVariantMap)
            fail(spec, QStringLiteral("a plain value is expected"));
        return value;
    }
    return value;
}

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
// The characters at which a run of plain text has to stop for a closer look. Stopping too often
// does no harm, as in "a-b", where "-b" just becomes another plain piece. A character missing here
// would let a literal, comment or marker be swallowed as plain text.
bool mayStartSomething(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('-') || c == QLatin1Char('/')
        || c == QLatin1Char(':');
}

// Whether a named marker (":NAME") starts at `i`.
bool markerAt(const QString &sql, qsizetype i)
{
    // A colon before a digit, a blank or the end of the text is no marker and stays in the
    // statement. `i` must lie inside the text.
    return sql.at(i) == QLatin1Char(':') && i + 1 < sql.size() && isNameStart(sql.at(i + 1));
}

// Past the end of the literal or quoted identifier that starts at `i`; a
// doubled quote stays inside it. One past the text when it is not closed.
qsizetype quotedEnd(const QString &sql, qsizetype i)
{
    // In 'it''s' the quotes at 3 and 4 are skipped as a pair, and the one at 6 closes the literal,
    // so the result is 7. The other kind of quote has no meaning inside.
    const QChar quote = sql.at(i);
    qsizetype j = i + 1;
    while (j < sql.size()) {
        if (sql.at(j) != quote)
            ++j;
        else if (j + 1 < sql.size() && sql.at(j + 1) == quote)
            j += 2;
        else
            return j + 1;
    }
    return j + 1;
}

// Past the end of the piece that starts at `i`: a literal or quoted
// identifier, a comment, a marker, or plain text up to the next of those.
qsizetype pieceEnd(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
    if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
        return quotedEnd(sql, i);
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        // The line break is left for the next piece, so it is copied and still ends the comment in
        // the positional text.
        const qsizetype lineEnd = sql.indexOf(QLatin1Char('\n'), i);
        return lineEnd < 0 ? n : lineEnd;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
        return close < 0 ? n : close + 2;
    }
    // Starting one past `i` gives each piece at least one character, without which the loop in
    // SqlText's constructor would never end.
    qsizetype j = i + 1;
    if (markerAt(sql, i)) {
        while (j < n && isNameChar(sql.at(j)))
            ++j;
        return j;
    }
    while (j < n && !mayStartSomething(sql.at(j)))
        ++j;
    return j;
}

} // namespace

SqlText::SqlText(const QString &sql) : original_(sql)
{
    // Enough for the whole result: a marker has at least two characters and shrinks to one, and
    // the rest keeps its length.
    positional_.reserve(sql.size());
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype end = pieceEnd(sql, i);
        // "A = :p1 OR B = :P1" becomes "A = ? OR B = ?" with the markers P1 and P1. The names are
        // upper-cased so that later matching can ignore case.
        if (markerAt(sql, i)) {
            markers_.append(sql.mid(i + 1, end - i - 1).toUpper());
            positional_ += QLatin1Char('?');
        } else {
            // An unclosed quote puts `end` one past the text; mid() stops at the last character,
            // and the loop then ends.
            positional_ += QStringView(sql).mid(i, end - i);
        }
        i = end;
    }
}

} // namespace comanda::data
