#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace comanda::data {

// A decimal number held as its digits, so that it travels exactly between
// a tablet's text and an exact numeric column (NUMERIC, DECIMAL): never
// through arithmetic on a double.
//
//   Decimal::parse(u"12345678901234,567")->scaled(3)   -> 12345678901234567
//   Decimal::fromDouble(0.30000000000000004).scaled(2) -> 30
//   Decimal::parse(u"-1.0005")->scaled(3)              -> -1001 (half away from zero)
class Decimal {
public:
    Decimal() = default;
    // value × 10^-decimals, e.g. a column's scaled integer and its decimals.
    Decimal(qint64 value, int decimals);

    // A decimal text: optional sign, digits with "." or "," as the decimal
    // separator, optional exponent ("1e3"); blanks around it are allowed.
    // No thousands separators, hexadecimal, currency signs, infinities.
    static std::optional<Decimal> parse(QStringView text);
    // The digits of the shortest text that reads back as `number` (the
    // form a person or a tablet wrote it in); empty for infinities and NaN.
    static std::optional<Decimal> fromDouble(double number);

    bool isNegative() const { return negative_; }
    bool isWhole() const { return exponent_ >= 0; }
    // The value rounded half away from zero (as the database engine rounds
    // to a column's scale) to `decimals` decimals, as the integer it makes
    // scaled by 10^decimals; empty when that does not fit 64 bits.
    std::optional<qint64> scaled(int decimals) const;
    // The same value rounded to `decimals` decimals.
    Decimal rounded(int decimals) const;
    // Compares magnitudes: < 0, 0 or > 0.
    int compareMagnitude(const Decimal &other) const;

    // The double nearest to the value (correctly rounded).
    double toDouble() const;
    // Plain notation with "." ("-12.5", "0.001", "1000").
    QString toString() const;

    // The value in a QVariant, which converts to double and QString.
    QVariant toVariant() const;
    static bool holds(const QVariant &value);

    bool operator==(const Decimal &) const = default;

private:
    static Decimal fromParts(bool negative, QByteArray digits, int exponent);

    bool negative_ = false;
    QByteArray digits_; // significant digits, without leading or trailing zeros; empty for 0
    int exponent_ = 0; // the value is digits × 10^exponent
};

} // namespace comanda::data

Q_DECLARE_METATYPE(comanda::data::Decimal)
