#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace comanda::server {

class SessionState;

// Answers one request line of a session: a JSON-RPC 2.0 request, a
// notification or a batch. Returns the response line (LF-terminated), or an
// empty array when nothing is to be answered (notifications only).
//
// Methods besides the server class's own:
//   "Session.Authenticate" (key)  -> true; every other call fails until it succeeds
//   "rpc.discover"                -> the OpenRPC description of the server class
//
// Failures raised by the system come back as errors whose message is the
// system's text exactly; the session goes on.
class RequestDispatcher {
public:
    static QByteArray handleLine(SessionState &session, const QByteArray &line);

private:
    static QJsonValue handleOne(SessionState &session, const QJsonValue &request);
};

} // namespace comanda::server
