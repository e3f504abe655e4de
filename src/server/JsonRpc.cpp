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

QByteArray encodeLine(const QJsonValue &message)
{
    QByteArray line = message.isArray() ? QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

} // namespace comanda::server::rpc
