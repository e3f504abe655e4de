#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include "data/Column.h"
#include "data/TypedValue.h"

#include <QVariant>

// How rows and their columns travel to the tablets: a column is described
// by its name and type as the statement returns it, a value by the JSON
// form of that type.
//
//   type        JSON value
//   "text"      string (a text blob too)
//   "integer"   number (whole)
//   "float"     number
//   "decimal"   number (fixed point; "scale" gives its decimals); a tablet
//               may send a decimal text instead, kept digit for digit
//   "date"      string "YYYY-MM-DD"
//   "time"      string "HH:MM:SS.zzz"
//   "timestamp" string "YYYY-MM-DDTHH:MM:SS.zzz"
//   "boolean"   true / false
//   "blob"      string, the bytes in base64
//   any type    null for a null value
namespace comanda::server::packet {

// The type name of a column.
QString columnType(const data::Column &column);

// {"name", "type"[, "size"][, "scale"]} for every column: text sizes in
// characters, the decimals of a decimal column.
QJsonArray describeColumns(const QList<data::Column> &columns);

// The value of one column in its JSON form.
QJsonValue encodeValue(const QVariant &value);

// The same value written straight into `out` as JSON text from its parts
// read from the engine: byte for byte what rpc::appendJson() writes for
// encodeValue() of the QVariant data::fromEngine() makes of it.
void appendValue(QByteArray &out, const data::EngineValue &value);

// A tablet's value for a column of the given type; raises comanda::Error
// naming the column when the value does not fit.
QVariant decodeValue(const data::Column &column, const QJsonValue &value);

} // namespace comanda::server::packet
