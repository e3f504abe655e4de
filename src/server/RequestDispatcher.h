#pragma once

#include "server/JsonRpc.h"
#include "server/RequestReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <utility>

namespace comanda::server {

class SessionState;

// The answer to one request line of a session: a JSON-RPC 2.0 request, a
// notification or a batch. It is made one request at a time, and the
// session writes each piece as soon as it is made, so the answers of a
// batch never gather whole in memory.
//
// Methods besides the server class's own:
//   "Session.Authenticate" (key)  -> true; every other call fails until it succeeds
//   "rpc.discover"                -> the OpenRPC description of the server class
//   "Server.Status"               -> the printers, the tables waiting for them and
//                                    the sessions connected (server/ServerStatus.h)
//   "Server.PrintPending" (mesa)  -> the table's pending kitchen rows printed now,
//                                    stale ones too; false when none were pending
//
// A batch holds at most rpc::MaxBatchEntries requests (a larger one gets one
// error). While the session has not authenticated, a batch ends at its
// first failed request: its error is the batch's only answer (none when it
// was a notification).
//
// Failures raised by the system come back as errors whose message is the
// system's text exactly; the session goes on. An allocation failure
// (std::bad_alloc) is not answered: it leaves next(), and the session ends.
//
// The line is read and the answers written as `codec` says (rpc::Codec);
// both codecs give the same answers.
class LineAnswer {
public:
    LineAnswer(SessionState &session, const QByteArray &line, rpc::Codec codec = rpc::Codec::Fast);

    // True when every piece has been given.
    bool atEnd() const;

    // The next piece of the answer; the pieces joined are one JSON text
    // ended by LF, or nothing when only notifications were answered. A
    // piece may be empty (a notification's turn).
    QByteArray next();

private:
    QByteArray nextOfBatch();

    SessionState &session_;
    rpc::Codec codec_;
    QByteArray whole_; // the answer of a line that is not a batch to run
    QJsonArray batch_; // the requests of a batch
    qsizetype index_ = 0; // the next request of the batch
    bool opened_ = false; // the batch's "[" is given
    bool done_ = false;
};

// What one request comes to: its response, which is not sent when the
// request was a notification (it still tells whether the request failed).
// A successful response may come already written as its JSON text
// (`text`; `response` is then empty): that of a method whose result is
// rows, on the fast path.
struct RequestOutcome {
    QJsonObject response;
    bool notification = false;
    QByteArray text = {};

    bool failed() const { return text.isEmpty() && response.contains(QLatin1String("error")); }
    // The response's JSON text, compact.
    QByteArray encoded(rpc::Codec codec) const { return text.isEmpty() ? rpc::encode(response, codec) : text; }
    // The same ended by LF, taking the text written.
    QByteArray line(rpc::Codec codec) &&
    {
        if (text.isEmpty())
            return rpc::encodeLine(response, codec);
        text += '\n';
        return std::move(text);
    }
};

class RequestDispatcher {
public:
    // The whole answer line (LF-terminated) of a request line, or an empty
    // array when nothing is to be answered (notifications only).
    static QByteArray handleLine(SessionState &session, const QByteArray &line, rpc::Codec codec = rpc::Codec::Fast);

    // Answers one request (an element of a batch or a line's only request).
    // With the fast codec a method whose result is rows writes its
    // response's text itself.
    static RequestOutcome handleOne(SessionState &session, const QJsonValue &request, rpc::Codec codec = rpc::Codec::Fast);
    // The same, given the members of a request object.
    static RequestOutcome handleOne(SessionState &session, const RequestFields &request, rpc::Codec codec = rpc::Codec::Fast);

private:
    // The response to a valid request; `text` (when given) takes the text
    // of a response written straight, and the result is then empty.
    static QJsonObject invoke(SessionState &session, const QString &method, const QJsonValue &params, const QJsonValue &replyId,
                              QByteArray *text);
    // A method of the server class.
    static QJsonObject invokeRemote(SessionState &session, const QString &method, const QJsonValue &params,
                                    const QJsonValue &replyId, QByteArray *text);
};

} // namespace comanda::server
