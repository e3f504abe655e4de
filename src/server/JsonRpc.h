#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace comanda::server::rpc {

// Error codes of the wire protocol (JSON-RPC 2.0). The standard ones for
// protocol faults, and a few of our own in the server range.
enum Code {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    SystemError = -32000, // a failure raised by the system; the message is its text
    NotAuthenticated = -32001,
    AccessDenied = -32002,
    RequestTooLarge = -32003,
    ServerBusy = -32004,
};

// The codes the server answers with, each with its name and what it means to
// a client (published by rpc.discover).
struct CodeDescription {
    Code code;
    const char *name; // "ParseError"
    const char *meaning; // "The line is not JSON."
};
const QList<CodeDescription> &codeDescriptions();

// Longest request line the server accepts (its line feed, and a carriage
// return before it, not counted).
constexpr qsizetype MaxLineBytes = qsizetype{16} * 1024 * 1024;

// Longest request line of a connection that has not authenticated yet: an
// authentication needs a few hundred bytes.
constexpr qsizetype MaxLineBytesBeforeAuthentication = qsizetype{64} * 1024;

// A limit as its messages name it: "16 MiB", "64 KiB" (whole mebibytes or
// kibibytes), else in bytes.
QString sizeText(qsizetype bytes);

// The refusals of a line over the limit, after and before authentication.
QString tooLargeMessage();
QString tooLongBeforeAuthenticationMessage();

// Most requests one batch may hold.
constexpr qsizetype MaxBatchEntries = 1000;

// A session reads no further requests while more answer bytes than this
// wait to be sent; it goes on as the client reads them.
constexpr qint64 MaxPendingAnswerBytes = qint64{4} * 1024 * 1024;

QJsonObject resultResponse(const QJsonValue &id, const QJsonValue &result);
QJsonObject errorResponse(const QJsonValue &id, int code, const QString &message);

// How a session reads its request lines and writes its answers. Fast:
// simdjson reads a line that holds one request (RequestReader), every other
// line is read by Qt's reader, and answers are written straight into their
// text (appendJson). Qt: Qt's reader and writer alone, the reference the
// fast path gives the same answers as.
enum class Codec { Fast, Qt };

// One JSON text, compact. A lone surrogate in a text (which a client can
// send as "\ud800") comes out as U+FFFD, so every answer is valid UTF-8.
QByteArray encode(const QJsonValue &message, Codec codec = Codec::Fast);

// One JSON text on one line, ended by LF.
QByteArray encodeLine(const QJsonValue &message, Codec codec = Codec::Fast);

} // namespace comanda::server::rpc
