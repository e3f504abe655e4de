#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QStringView>

namespace comanda::server::rpc {

// Appends `value` as compact JSON text, byte for byte what Qt's compact
// writer gives (keys in the object's order, the same escapes, the same
// numbers), except that a lone surrogate in a text (which a client can send
// as "\ud800") comes out as U+FFFD, so the text is valid UTF-8. Writes
// straight into `out`, with no document built on the way.
void appendJson(QByteArray &out, const QJsonValue &value);

// Its pieces, for answers written from their data with no QJsonValue made:
// a text as a JSON string,
void appendString(QByteArray &out, QStringView text);
// a whole number,
void appendInteger(QByteArray &out, qint64 value);
// and a double, each as appendJson() writes one.
void appendDouble(QByteArray &out, double value);

} // namespace comanda::server::rpc
