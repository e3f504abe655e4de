/*
 * Holds decimal numbers as a sign, a string of digits and a power of ten, so that 12.50 is 125
 * with exponent -1 and loses nothing to binary fractions. New values are built through
 * fromParts(), which gives equal numbers the same form. Rounding, scaling and comparing rely on
 * that form, above all on a first digit that is not zero.
 */
#include "data/Decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace comanda::data {

namespace {

// Exponents beyond this are no number a column can hold (and would
// overflow the arithmetic on exponents).
constexpr int MaxExponent = 10'000;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Adds one to a string of decimal digits.
QByteArray incremented(QByteArray digits)
{
    // Carries from the right: 129 becomes 130, and 99 runs out of digits and becomes 100. An empty
    // string gives 1, which rounded() uses.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return '1' + digits;
}

// The exponent after "e"/"E", or empty when it is malformed or huge.
std::optional<int> exponentOf(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == text.size())
        return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        // The limit is tested before a digit is added, so the value can reach 100009 at most and
        // the int cannot overflow.
        if (!isDigit(text[i]) || value > MaxExponent)
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

} // namespace

Decimal::Decimal(qint64 value, int decimals)
{
    const bool negative = value < 0;
    // The magnitude as unsigned, which holds that of the smallest qint64 too.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    *this = fromParts(negative, QByteArray::number(magnitude), -decimals);
}

Decimal Decimal::fromParts(bool negative, QByteArray digits, int exponent)
{
    // Leading zeros go without effect on the value; each trailing zero removed raises the exponent
    // by one. "0500" with exponent -2 becomes "5" with exponent 0. Zero ends up with no digits,
    // exponent 0 and no minus sign.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    qsizetype end = digits.size();
    while (end > first && digits[end - 1] == '0') {
        --end;
        ++exponent;
    }
    Decimal d;
    d.digits_ = digits.mid(first, end - first);
    d.exponent_ = d.digits_.isEmpty() ? 0 : exponent;
    d.negative_ = negative && !d.digits_.isEmpty();
    return d;
}

std::optional<Decimal> Decimal::parse(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    QByteArray digits;
    int decimals = 0;
    bool separator = false;
    // The first point or comma is the decimal separator. A second one ends the loop and is then
    // refused, so "1.234,56" gives no number.
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            digits.append(static_cast<char>(c.unicode()));
            decimals += separator ? 1 : 0;
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    // ".5" and "5." pass; a lone sign or separator has no digits and fails.
    if (digits.isEmpty() || decimals > MaxExponent)
        return std::nullopt;
    int exponent = 0;
    if (i < text.size()) {
        if (text[i] != QLatin1Char('e') && text[i] != QLatin1Char('E'))
            return std::nullopt;
        const std::optional<int> given = exponentOf(text.sliced(i + 1));
        if (!given)
            return std::nullopt;
        exponent = *given;
    }
    // "1,25e3" has digits 125, two decimals and exponent 3, which makes 125 with exponent 1, or
    // 1250.
    return fromParts(negative, digits, exponent - decimals);
}

std::optional<Decimal> Decimal::fromDouble(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    std::array<char, 64> buffer{};
    // Writes the shortest text that reads back as the same double, so 0.1 becomes exactly 0.1.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return parse(QString::fromLatin1(buffer.data(), written.ptr - buffer.data()));
}

Decimal Decimal::rounded(int decimals) const
{
    if (exponent_ >= -decimals)
        return *this;
    // The digits that stay, and whether the first one dropped rounds up.
    const qsizetype keep = digits_.size() + exponent_ + decimals;
    // The first digit dropped is then an unwritten zero: 0.004 to one decimal gives keep -1 and
    // rounds to zero.
    if (keep < 0)
        return Decimal();
    QByteArray kept = digits_.left(keep);
    // Halves round away from zero: 2.345 to two decimals is 2.35, and -2.345 is -2.35. With keep
    // 0, as for 0.06 to one decimal, the empty string becomes 1 and the result 0.1.
    if (digits_.at(keep) >= '5')
        kept = incremented(kept);
    return fromParts(negative_, kept, -decimals);
}

std::optional<qint64> Decimal::scaled(int decimals) const
{
    const Decimal r = rounded(decimals);
    // 12.5 with three decimals is 125 with exponent -1, so two zeros follow and the result is
    // 12500.
    const qsizetype zeros = r.exponent_ + decimals;
    // Refuses more than 19 digits before the zeros are allocated; those of 19 are checked against
    // the limit below.
    if (r.digits_.size() + zeros > std::numeric_limits<qint64>::digits10 + 1)
        return std::nullopt;
    quint64 magnitude = 0;
    for (const char digit : r.digits_ + QByteArray(zeros, '0')) {
        if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude)
            || __builtin_add_overflow(magnitude, quint64(digit - '0'), &magnitude))
            return std::nullopt;
    }
    // The negative range reaches one further: -9223372036854775808 fits, the same number without
    // the sign does not.
    const quint64 limit = static_cast<quint64>(std::numeric_limits<qint64>::max()) + (r.negative_ ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return r.negative_ ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
}

int Decimal::compareMagnitude(const Decimal &other) const
{
    if (digits_.isEmpty() || other.digits_.isEmpty())
        return (digits_.isEmpty() ? 0 : 1) - (other.digits_.isEmpty() ? 0 : 1);
    // Digits before the point, then the digits themselves from the first.
    const qint64 whole = digits_.size() + exponent_;
    const qint64 otherWhole = other.digits_.size() + other.exponent_;
    // More digits before the point means larger: 12.5 has two, 9.75 has one.
    if (whole != otherWhole)
        return whole < otherWhole ? -1 : 1;
    // Padding aligns the digits: 12.5 against 12.34 compares 1250 with 1234.
    const qsizetype length = std::max(digits_.size(), other.digits_.size());
    const int order = digits_.leftJustified(length, '0').compare(other.digits_.leftJustified(length, '0'));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

double Decimal::toDouble() const
{
    if (digits_.isEmpty())
        return 0.0;
    // Reading "125e-1" as a whole rounds once, to the nearest double.
    const QByteArray text = digits_ + 'e' + QByteArray::number(exponent_);
    double value = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        value = exponent_ > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative_ ? -value : value;
}

QString Decimal::toString() const
{
    QByteArray text;
    if (digits_.isEmpty()) {
        text = "0";
    } else if (exponent_ >= 0) {
        text = digits_ + QByteArray(exponent_, '0');
    } else {
        // Where the point falls among the digits: 125 with exponent -1 gives 2 and "12.5"; 5 with
        // exponent -3 gives -2 and "0.005".
        const qsizetype point = digits_.size() + exponent_;
        text = point > 0 ? digits_.left(point) + '.' + digits_.mid(point) : "0." + QByteArray(-point, '0') + digits_;
    }
    return QString::fromLatin1(negative_ ? '-' + text : text);
}

QVariant Decimal::toVariant() const
{
    // Once for the process: a QVariant holding a decimal reads as a double
    // or a text wherever one is asked of it.
    static const bool registered = [] {
        QMetaType::registerConverter<Decimal, double>(&Decimal::toDouble);
        QMetaType::registerConverter<Decimal, QString>(&Decimal::toString);
        return true;
    }();
    Q_UNUSED(registered);
    return QVariant::fromValue(*this);
}

bool Decimal::holds(const QVariant &value)
{
    // True only for a stored Decimal, not for a double or text that could be converted to one.
    return value.metaType() == QMetaType::fromType<Decimal>();
}

} // namespace comanda::data
