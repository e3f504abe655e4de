#include "JsonRpc.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace comanda::server::rpc {

QJsonObject resultResponse(const QJsonValue &id, const QJsonValue &result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject errorResponse(const QJsonValue &id, int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

const QList<CodeDescription> &codeDescriptions()
{
    static const QList<CodeDescription> codes{
        {ParseError, "ParseError", "The line is not JSON."},
        {InvalidRequest, "InvalidRequest", "Not a JSON-RPC 2.0 request object (or an empty batch)."},
        {MethodNotFound, "MethodNotFound", "No method of that name (names are case-sensitive)."},
        {InvalidParams, "InvalidParams", "A parameter is missing, extra or of the wrong type; the message names it."},
        {SystemError, "SystemError",
         "A failure the system raised (database, conversion, printer); the message is its text exactly."},
        {NotAuthenticated, "NotAuthenticated", "The session has not called Session.Authenticate with the access key yet."},
        {AccessDenied, "AccessDenied", "Session.Authenticate was given a wrong key."},
        {RequestTooLarge, "RequestTooLarge", "A request line over 16 MiB; the server then closes the connection."},
    };
    return codes;
}

QByteArray encodeLine(const QJsonValue &message)
{
    QByteArray line = message.isArray() ? QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

} // namespace comanda::server::rpc
