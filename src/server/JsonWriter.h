#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace comanda::server::rpc {

// Appends `value` as compact JSON text, byte for byte what Qt's compact
// writer gives (keys in the object's order, the same escapes, the same
// numbers), except that a lone surrogate in a text (which a client can send
// as "\ud800") comes out as U+FFFD, so the text is valid UTF-8. Writes
// straight into `out`, with no document built on the way.
void appendJson(QByteArray &out, const QJsonValue &value);

} // namespace comanda::server::rpc
