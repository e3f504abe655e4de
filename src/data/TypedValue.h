#pragma once

#include "data/Column.h"

#include <QByteArray>
#include <QByteArrayView>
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

// A column's value as a message holds it, taken apart without making a
// QVariant: what fromEngine() gives, in plain parts, for writing rows
// straight out as text.
struct EngineValue {
    enum class Kind { Null, Integer, Number, Text, TextBlob, Bytes, Date, Time, Timestamp, Boolean };
    Kind kind = Kind::Null;
    qint64 integer = 0; // Integer; Date and Timestamp: the Julian day; Boolean: 0 or 1
    int msecs = 0; // Time and Timestamp: milliseconds since midnight
    double number = 0; // Number: a float, or a decimal as fromEngine() gives it
    QByteArrayView text; // Text: its Windows-1252 bytes in the message (a CHAR keeps its padding)
    QByteArray content; // TextBlob (Windows-1252) and Bytes: the blob's content

    // The bytes of a Text, TextBlob or Bytes value.
    QByteArrayView bytes() const { return kind == Kind::Text ? text : QByteArrayView(content); }
};

// `readBlob` reads a blob's content by its identity (8 bytes).
using BlobReader = std::function<QByteArray(const unsigned char *blobId)>;

// A column's value read from a message whose null flag is clear.
EngineValue readEngine(const Column &column, const unsigned char *data, const BlobReader &readBlob);

// A column's value read from a message:
//   integers       int (SMALLINT, INTEGER) or qlonglong (BIGINT)
//   decimals       double, the scaled integer divided exactly (2.9 is 2.9)
//   floats         double
//   text           QString (CHAR keeps its padding)
//   date, time, timestamp  QDate, QTime, QDateTime
//   boolean        bool
//   blob           QByteArray; text blob: QString
//   null           an invalid QVariant
QVariant fromEngine(const Column &column, const unsigned char *data, const BlobReader &readBlob);

} // namespace comanda::data
