/*
 * Carries out a session's JSON-RPC request lines and produces their answers piece by piece.
 * LineAnswer parses the line: a single request runs within its constructor, while a batch is
 * stored and run one entry per call of next(). Either way a request passes through handleOne(),
 * which checks its outer form, and then invoke(), which enforces authentication and turns
 * exceptions into error responses. invokeRemote() handles what is not a session method.
 * Authentication is kept in the SessionState, so an earlier entry of a batch affects the later
 * ones.
 */
#include "RequestDispatcher.h"

#include "common/Error.h"
#include "common/Log.h"
#include "server/JsonRpc.h"
#include "server/JsonWriter.h"
#include "server/MethodDirectory.h"
#include "server/ServerStatus.h"
#include "server/SessionState.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <exception>
#include <new>
#include <optional>
#include <utility>

namespace comanda::server {

namespace {

// Held as QString so that the comparisons in invoke() need not build a string for each request.
const QString AuthenticateMethod = QLatin1String(MethodDirectory::AuthenticateMethod);
const QString DiscoverMethod = QLatin1String(MethodDirectory::DiscoverMethod);
const QString StatusMethod = QLatin1String(MethodDirectory::StatusMethod);
const QString PrintPendingMethod = QLatin1String(MethodDirectory::PrintPendingMethod);

// Index 0 exists because binding yields one entry per declared parameter. A missing or non-text
// key throws a ProtocolError here, before session.authenticate() is called, so it is not tried as
// a key.
QString authenticationKey(const QJsonValue &params)
{
    const MethodDirectory &directory = MethodDirectory::instance();
    return MethodDirectory::bindArguments(directory.authenticateMethod(), params).at(0).toString();
}

// The printers and sessions of the server the session belongs to.
QJsonObject statusOf(const SessionState &session, const QJsonValue &params)
{
    MethodDirectory::bindArguments(MethodDirectory::instance().statusMethod(), params); // refuses arguments
    const ModuleConfig &shared = session.config();
    QStringList warnings;
    if (!session.accessKeyWarning().isEmpty())
        warnings << session.accessKeyWarning();
    return serverStatus(shared.coordinator->statusBoard(), *shared.sessions, warnings, shared.coordinator->screens().screens());
}

} // namespace

RequestOutcome RequestDispatcher::handleOne(SessionState &session, const QJsonValue &message, rpc::Codec codec)
{
    if (!message.isObject())
        return {rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: not a JSON object"))};
    const QJsonObject request = message.toObject();
    RequestFields fields;
    // Recorded apart from the value because "id": null and no id differ: the first is answered
    // with a null id, the second makes the request a notification.
    fields.hasId = request.contains(QLatin1String("id"));
    fields.id = request.value(QLatin1String("id"));
    fields.jsonrpc = request.value(QLatin1String("jsonrpc"));
    fields.method = request.value(QLatin1String("method"));
    fields.params = request.value(QLatin1String("params"));
    return handleOne(session, fields, codec);
}

RequestOutcome RequestDispatcher::handleOne(SessionState &session, const RequestFields &request, rpc::Codec codec)
{
    const QJsonValue &id = request.id;
    // Checked first because the later errors repeat the id; one of the wrong type cannot be
    // repeated, so this answer carries null.
    if (request.hasId && !(id.isString() || id.isDouble() || id.isNull()))
        return {rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest,
                                   QStringLiteral("Invalid request: id must be a string, a number or null"))};
    // A message without an id counts as a notification only once it has passed the checks below.
    // One with "jsonrpc": "1.0" and no id is therefore still answered, with a null id.
    const QJsonValue replyId = request.hasId ? id : QJsonValue(QJsonValue::Null);
    // toString() gives an empty string for a value that is not text, so the number 2.0 is refused
    // as well.
    if (request.jsonrpc.toString() != QLatin1String("2.0"))
        return {rpc::errorResponse(replyId, rpc::InvalidRequest, QStringLiteral("Invalid request: jsonrpc must be \"2.0\""))};
    if (!request.method.isString())
        return {rpc::errorResponse(replyId, rpc::InvalidRequest, QStringLiteral("Invalid request: method must be a string"))};
    const QString method = request.method.toString();
    const QJsonValue &params = request.params;
    if (!params.isUndefined() && !params.isArray() && !params.isObject())
        return {rpc::errorResponse(replyId, rpc::InvalidRequest,
                                   QStringLiteral("Invalid request: params must be an array or an object"))};

    // A notification is carried out but never answered.
    RequestOutcome outcome;
    outcome.notification = !request.hasId;
    // A null text pointer is what keeps invokeRemote() off the direct writer for the other codec.
    outcome.response = invoke(session, method, params, replyId, codec == rpc::Codec::Fast ? &outcome.text : nullptr);
    return outcome;
}

// The order of the tests is the access rule: authentication, then the check that it has succeeded,
// then everything else. Failures come back as responses, except std::bad_alloc, which passes
// through to the caller.
QJsonObject RequestDispatcher::invoke(SessionState &session, const QString &method, const QJsonValue &params,
                                      const QJsonValue &replyId, QByteArray *text)
{
    // The tablet reads the error's text; the log also gets what the error
    // carries for the operator (a database error's statement), escaped.
    const auto failed = [&](const QString &message, const QString &detail) {
        // The texts are filled in by one arg() call, which replaces its markers in a single pass.
        // Chained calls would take a "%5" inside a method name or message for a marker.
        qWarning().noquote() << QStringLiteral("session %1 (%2): %3 failed: %4%5")
                                    .arg(session.id())
                                    .arg(session.peer(), logText(method), logText(message), logText(detail, 4000));
        return rpc::errorResponse(replyId, rpc::SystemError, message);
    };
    try {
        if (method == AuthenticateMethod) {
            if (!session.authenticate(authenticationKey(params))) {
                // Logged by the count of its address (AccessGuard), not one line an attempt.
                return rpc::errorResponse(replyId, rpc::AccessDenied, QStringLiteral("Access denied"));
            }
            qInfo().noquote() << QStringLiteral("session %1 (%2): authenticated").arg(session.id()).arg(session.peer());
            return rpc::resultResponse(replyId, true);
        }
        // Stands before any lookup, so an unknown method name also gets this answer until the
        // session is open.
        if (!session.isAuthenticated())
            return rpc::errorResponse(replyId, rpc::NotAuthenticated,
                                      QStringLiteral("Not authenticated: call Session.Authenticate with the access key first"));
        if (method == DiscoverMethod)
            return rpc::resultResponse(replyId, MethodDirectory::instance().describe());
        if (method == StatusMethod)
            return rpc::resultResponse(replyId, statusOf(session, params));
        if (method == PrintPendingMethod) {
            // Binding comes before session.module() is used, so a wrong argument is refused before
            // any printing starts.
            const QList<QJsonValue> args =
                MethodDirectory::bindArguments(MethodDirectory::instance().printPendingMethod(), params);
            return rpc::resultResponse(replyId, session.module().printPending(args.at(0).toInt()));
        }
        return invokeRemote(session, method, params, replyId, text);
    } catch (const ProtocolError &e) {
        // ProtocolError derives from Error, so its handler has to come first; otherwise its own
        // code would be replaced by SystemError. These failures are not written to the log here.
        return rpc::errorResponse(replyId, e.code(), e.message());
    } catch (const Error &e) {
        return failed(e.message(), e.logDetail());
    } catch (const std::bad_alloc &) {
        // std::bad_alloc is itself a std::exception and would be answered as an ordinary failure
        // if this handler came after the next one.
        throw; // ends the session, not the request
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()), QString());
    }
}

QJsonObject RequestDispatcher::invokeRemote(SessionState &session, const QString &method, const QJsonValue &params,
                                            const QJsonValue &replyId, QByteArray *text)
{
    const RemoteMethod *remote = MethodDirectory::instance().find(method);
    if (!remote)
        return rpc::errorResponse(replyId, rpc::MethodNotFound, QStringLiteral("Method not found: %1").arg(method));
    const QList<QJsonValue> args = MethodDirectory::bindArguments(*remote, params);
    TServerMethods1 &module = session.module();
    // Both conditions are needed: the caller accepts text, and the method has a writer. Otherwise
    // the result is built as a JSON value further down.
    if (text && remote->write) {
        // The members in the order a JSON object keeps them (by name); a
        // failure on the way leaves no text, only the error's response.
        QByteArray written;
        // Written by hand, so it must remain a complete object: for id 7 the text is
        // {"id":7,"jsonrpc":"2.0","result":...}. The line end is added later by
        // RequestOutcome::line(), since a batch entry must not have one.
        written += "{\"id\":";
        rpc::appendJson(written, replyId);
        written += ",\"jsonrpc\":\"2.0\",\"result\":";
        remote->write(module, args, written);
        written += '}';
        *text = std::move(written);
        // The empty object is not sent: RequestOutcome uses the text whenever it is not empty, and
        // failed() is then false.
        return {};
    }
    const QJsonValue result = remote->invoke(module, args);
    // An undefined value put into a QJsonObject removes the key, which would leave a response with
    // neither result nor error; null keeps the member present.
    return rpc::resultResponse(replyId, result.isUndefined() ? QJsonValue(QJsonValue::Null) : result);
}

namespace {

// The answer to a line that is not valid JSON, or not a request or batch;
// nothing when the line is a batch to run.
std::optional<QJsonObject> refusal(const QByteArray &line, QJsonDocument &doc)
{
    QJsonParseError parseError{};
    // The parsed document is left in the caller's variable, so a line that is not refused need not
    // be parsed again.
    doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A bare scalar ("42", "\"x\"") is valid JSON but not a request.
        QJsonParseError wrappedError;
        // Wrapping tells the two cases apart: 42 becomes [42], which parses, so the line is an
        // invalid request, while a cut-off {"id": still fails inside the brackets and is reported
        // as a parse error with the offset from the first attempt.
        QJsonDocument::fromJson('[' + line + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError)
            return rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: not an object"));
        return rpc::errorResponse(
            QJsonValue::Null, rpc::ParseError,
            QStringLiteral("Parse error: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    }
    if (doc.isArray() && doc.array().isEmpty())
        return rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: empty batch"));
    // Tested before any entry runs, so an oversized batch is refused as a whole and has no partial
    // effect.
    if (doc.isArray() && doc.array().size() > rpc::MaxBatchEntries)
        return rpc::errorResponse(
            QJsonValue::Null, rpc::InvalidRequest,
            QStringLiteral("Invalid request: a batch may hold at most %1 requests").arg(rpc::MaxBatchEntries));
    if (!doc.isArray() && !doc.isObject())
        return rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: not a JSON object"));
    return std::nullopt;
}

} // namespace

LineAnswer::LineAnswer(SessionState &session, const QByteArray &line, rpc::Codec codec) : session_(session), codec_(codec)
{
    if (codec == rpc::Codec::Fast) {
        // When the reader returns nothing, the line goes on to the full parser below, which
        // decides whether it is a batch, a request or an error. Nothing has been executed by then,
        // so no request runs twice.
        if (const std::optional<RequestFields> request = session.requestReader().read(line)) {
            RequestOutcome outcome = RequestDispatcher::handleOne(session_, *request, codec_);
            if (!outcome.notification)
                whole_ = std::move(outcome).line(codec_);
            return;
        }
    }
    QJsonDocument doc;
    if (const std::optional<QJsonObject> refused = refusal(line, doc)) {
        whole_ = rpc::encodeLine(*refused, codec_);
    } else if (doc.isArray()) {
        // Nothing of the batch runs yet; each entry waits for its call of next().
        batch_ = doc.array();
        return;
    } else {
        RequestOutcome outcome = RequestDispatcher::handleOne(session_, doc.object(), codec_);
        if (!outcome.notification)
            whole_ = std::move(outcome).line(codec_);
    }
    index_ = batch_.size();
}

bool LineAnswer::atEnd() const
{
    return done_;
}

// A batch of a request, a notification and a request gives "[A", an empty piece, ",B" and finally
// "]" with the line end. The closing piece takes a call of its own, and atEnd() turns true only
// with that call. If no entry was answered, opened_ is still false and the empty whole_ is
// returned.
QByteArray LineAnswer::next()
{
    if (done_)
        return {};
    if (index_ < batch_.size())
        return nextOfBatch();
    done_ = true;
    if (opened_)
        return QByteArrayLiteral("]\n");
    return std::exchange(whole_, QByteArray());
}

QByteArray LineAnswer::nextOfBatch()
{
    // Read before the entry runs, because the entry may be the Session.Authenticate call that
    // changes it. Once that has succeeded, a failure in a later entry no longer ends the batch.
    const bool authenticated = session_.isAuthenticated();
    const RequestOutcome outcome = RequestDispatcher::handleOne(session_, batch_.at(index_++), codec_);
    // Before authentication nothing runs past the first failure.
    if (!authenticated && outcome.failed())
        index_ = batch_.size();
    if (outcome.notification)
        return {};
    // The choice depends on opened_, not on the index: after a leading notification the second
    // entry is the one that must write the bracket.
    QByteArray piece(1, opened_ ? ',' : '[');
    opened_ = true;
    piece += outcome.encoded(codec_);
    return piece;
}

QByteArray RequestDispatcher::handleLine(SessionState &session, const QByteArray &line, rpc::Codec codec)
{
    LineAnswer answer(session, line, codec);
    QByteArray whole;
    // Loops on atEnd() because an empty piece may be just a notification's turn and not the end of
    // the answer.
    while (!answer.atEnd())
        whole += answer.next();
    return whole;
}

} // namespace comanda::server
