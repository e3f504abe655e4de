#pragma once

#include "data/Column.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

namespace comanda::data {

// A parameter value in the form the engine receives it: its type in the
// engine's terms and its bytes in the message.
struct TypedValue {
    unsigned sqlType = 0;
    int scale = 0;
    int subType = 0;
    unsigned charSet = 0;
    bool null = false;
    bool blob = false; // `bytes` is the content of a blob made when the statement runs
    QByteArray bytes; // the value as the message holds it (text: its bytes, without the length)

    // The length the message gives the value.
    unsigned length() const;
};

// Converts a value for a parameter the engine describes as `described`.
// Numbers are converted strictly: a fraction for an integer, or a value
// the type cannot hold, raises comanda::Error "<label>: ...". A text goes as
// text (Windows-1252), so the engine converts it with its own rules and
// errors; so do dates and times for a column of another type.
TypedValue toEngine(const Column &described, const QVariant &value, const QString &label);

// A column's value read from a message:
//   integers       int (SMALLINT, INTEGER) or qlonglong (BIGINT)
//   decimals       double, the scaled integer divided exactly (2.9 is 2.9)
//   floats         double
//   text           QString (CHAR keeps its padding)
//   date, time, timestamp  QDate, QTime, QDateTime
//   boolean        bool
//   blob           QByteArray; text blob: QString
//   null           an invalid QVariant
// `readBlob` reads a blob's content by its identity (8 bytes).
QVariant fromEngine(const Column &column, const unsigned char *data,
                    const std::function<QByteArray(const unsigned char *blobId)> &readBlob);

} // namespace comanda::data
