#include "RequestDispatcher.h"

#include "common/Error.h"
#include "server/JsonRpc.h"
#include "server/MethodDirectory.h"
#include "server/SessionState.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <exception>

namespace comanda::server {

namespace {

const QString AuthenticateMethod = QStringLiteral("Session.Authenticate");
const QString DiscoverMethod = QStringLiteral("rpc.discover");

QString authenticationKey(const QJsonValue &params)
{
    QJsonValue key;
    if (params.isArray() && params.toArray().size() == 1) {
        key = params.toArray().at(0);
    } else if (params.isObject() && params.toObject().size() == 1) {
        const QJsonObject o = params.toObject();
        if (o.begin().key().compare(QLatin1String("key"), Qt::CaseInsensitive) == 0)
            key = o.begin().value();
    }
    if (!key.isString())
        throw ProtocolError{rpc::InvalidParams, QStringLiteral("Invalid params: Session.Authenticate takes the key as its one parameter")};
    return key.toString();
}

} // namespace

QJsonValue RequestDispatcher::handleOne(SessionState &session, const QJsonValue &message)
{
    if (!message.isObject())
        return rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: not a JSON object"));
    const QJsonObject request = message.toObject();

    const bool hasId = request.contains(QLatin1String("id"));
    const QJsonValue id = request.value(QLatin1String("id"));
    if (hasId && !(id.isString() || id.isDouble() || id.isNull()))
        return rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: id must be a string, a number or null"));
    const QJsonValue replyId = hasId ? id : QJsonValue(QJsonValue::Null);
    if (request.value(QLatin1String("jsonrpc")).toString() != QLatin1String("2.0"))
        return rpc::errorResponse(replyId, rpc::InvalidRequest, QStringLiteral("Invalid request: jsonrpc must be \"2.0\""));
    const QJsonValue methodValue = request.value(QLatin1String("method"));
    if (!methodValue.isString())
        return rpc::errorResponse(replyId, rpc::InvalidRequest, QStringLiteral("Invalid request: method must be a string"));
    const QString method = methodValue.toString();
    const QJsonValue params = request.value(QLatin1String("params"));
    if (!params.isUndefined() && !params.isArray() && !params.isObject())
        return rpc::errorResponse(replyId, rpc::InvalidRequest, QStringLiteral("Invalid request: params must be an array or an object"));

    // A notification is carried out but never answered.
    auto reply = [&](const QJsonObject &response) -> QJsonValue {
        return hasId ? QJsonValue(response) : QJsonValue(QJsonValue::Undefined);
    };

    try {
        if (method == AuthenticateMethod) {
            if (!session.authenticate(authenticationKey(params))) {
                qWarning().noquote() << QStringLiteral("session %1 (%2): authentication refused").arg(session.id()).arg(session.peer());
                return reply(rpc::errorResponse(replyId, rpc::AccessDenied, QStringLiteral("Access denied")));
            }
            qInfo().noquote() << QStringLiteral("session %1 (%2): authenticated").arg(session.id()).arg(session.peer());
            return reply(rpc::resultResponse(replyId, true));
        }
        if (!session.isAuthenticated())
            return reply(rpc::errorResponse(replyId, rpc::NotAuthenticated,
                                            QStringLiteral("Not authenticated: call Session.Authenticate with the access key first")));
        if (method == DiscoverMethod)
            return reply(rpc::resultResponse(replyId, MethodDirectory::instance().describe()));

        const RemoteMethod *remote = MethodDirectory::instance().find(method);
        if (!remote)
            return reply(rpc::errorResponse(replyId, rpc::MethodNotFound, QStringLiteral("Method not found: %1").arg(method)));
        const QList<QJsonValue> args = MethodDirectory::bindArguments(*remote, params);
        TServerMethods1 &module = session.module();
        const QJsonValue result = remote->invoke(module, args);
        return reply(rpc::resultResponse(replyId, result.isUndefined() ? QJsonValue(QJsonValue::Null) : result));
    } catch (const ProtocolError &e) {
        return reply(rpc::errorResponse(replyId, e.code, e.message));
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("session %1 (%2): %3 failed: %4").arg(session.id()).arg(session.peer(), method, e.logText());
        return reply(rpc::errorResponse(replyId, rpc::SystemError, e.message()));
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("session %1 (%2): %3 failed: %4").arg(session.id()).arg(session.peer(), method, text);
        return reply(rpc::errorResponse(replyId, rpc::SystemError, text));
    }
}

QByteArray RequestDispatcher::handleLine(SessionState &session, const QByteArray &line)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A bare scalar ("42", "\"x\"") is valid JSON but not a request.
        QJsonParseError wrappedError;
        QJsonDocument::fromJson('[' + line + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError)
            return rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest,
                                                      QStringLiteral("Invalid request: not an object")));
    }
    if (parseError.error != QJsonParseError::NoError)
        return rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::ParseError,
                                                  QStringLiteral("Parse error: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)));

    if (doc.isArray()) {
        const QJsonArray batch = doc.array();
        if (batch.isEmpty())
            return rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: empty batch")));
        QJsonArray responses;
        for (const QJsonValue &request : batch) {
            const QJsonValue response = handleOne(session, request);
            if (!response.isUndefined())
                responses.append(response);
        }
        return responses.isEmpty() ? QByteArray() : rpc::encodeLine(responses);
    }
    if (!doc.isObject())
        return rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::InvalidRequest, QStringLiteral("Invalid request: not a JSON object")));
    const QJsonValue response = handleOne(session, doc.object());
    return response.isUndefined() ? QByteArray() : rpc::encodeLine(response);
}

} // namespace comanda::server
