#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace comanda::data {

// The type with which a statement parameter is bound. "Untyped" takes the
// type of the value it is given.
enum class ParamType { Integer, Float, Decimal, Date, Text, Untyped };

// One declared parameter of a statement, as the dataset catalogue and the
// statements built at run time declare them.
struct ParamSpec {
    QString name; // "P1", "PMESA" (matched without regard to case)
    ParamType type = ParamType::Untyped;
    int size = 0; // text (n): the size n
    int precision = 0; // decimal (p, s)
    int scale = 0;

    static ParamSpec integer(const QString &name) { return {name, ParamType::Integer}; }
    static ParamSpec floating(const QString &name) { return {name, ParamType::Float}; }
    static ParamSpec decimal(const QString &name, int p, int s) { return {name, ParamType::Decimal, 0, p, s}; }
    static ParamSpec date(const QString &name) { return {name, ParamType::Date}; }
    static ParamSpec text(const QString &name, int size) { return {name, ParamType::Text, size}; }
    static ParamSpec untyped(const QString &name) { return {name, ParamType::Untyped}; }
};

QString paramTypeName(ParamType type);

// The largest magnitude a number parameter (a quantity, price, amount) may
// have: nine digits before the comma and three after, what the printed
// check's widest number column shows.
constexpr double MaxNumberParameter = 999'999'999.999;

// Converts a value to the parameter's declared type. Null stays null (typed).
// A value that does not convert raises comanda::Error naming the parameter,
// e.g. "Parameter P1: 'abc' is not a valid integer value"; so does a
// number beyond MaxNumberParameter either way.
QVariant convertParameter(const ParamSpec &spec, const QVariant &value);

// A statement text with named parameters (":name", any letter case), split
// into the text the database receives (positional "?" markers) and the
// parameter name of every marker, in order. Names inside string literals,
// quoted identifiers and comments are not parameters. A name used twice
// yields two markers that take the same value.
class SqlText {
public:
    explicit SqlText(const QString &sql);

    const QString &original() const { return original_; }
    const QString &positional() const { return positional_; }
    // Upper-cased parameter name of each marker, in order.
    const QList<QString> &markers() const { return markers_; }

private:
    QString original_;
    QString positional_;
    QList<QString> markers_;
};

} // namespace comanda::data
