#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>

namespace comanda::server {

class TServerMethods1;

// Types of remote method parameters and results as the tablets see them.
enum class ValueType { Text, Integer, Float, Boolean, Json, None };

QString valueTypeName(ValueType type);

// The published form of a JSON value beyond its plain type: what the
// discovery document describes as a named schema (server/DiscoveryDocument.h).
enum class Shape {
    Plain, // just the value type
    ProviderName, // one of the dataset catalogue's provider names
    ProviderNames, // the provider names, sorted
    ProviderParams, // a provider's declared parameters
    ParamValues, // parameter values: an object of names or an array in declared order
    DataPacket, // columns and rows of a provider
    ExecuteResult, // {"rowsAffected": n}
    Delta, // sent-back changes
    ApplyUpdatesResult, // what became of them
    DiscoveryDocument, // the OpenRPC document itself
    StatusReport, // printers, the tables waiting for them, sessions (server/ServerStatus.h)
};

struct MethodParam {
    QString name;
    ValueType type;
    bool optional = false; // may be left out (trailing parameters only)
    Shape shape = Shape::Plain;
};

// One remote method of the server class "TServerMethods1".
struct RemoteMethod {
    QString name; // as published, e.g. "EchoString"
    QList<MethodParam> params; // in declared order
    ValueType result = ValueType::None;
    Shape resultShape = Shape::Plain;
    QString summary;
    // Runs the method on the session's module with arguments already
    // converted to the declared types (QJsonValue holding them).
    std::function<QJsonValue(TServerMethods1 &, const QList<QJsonValue> &)> invoke;
    // For a method whose result is rows: runs it the same way and writes
    // its result straight into `out` as JSON text, as rpc::appendJson()
    // writes invoke()'s, with no JSON values made on the way. Empty for
    // the others.
    std::function<void(TServerMethods1 &, const QList<QJsonValue> &, QByteArray &out)> write = {};
};

// Raised by argument conversion and by handlers for failures that are the
// caller's fault at the protocol level (wrong parameters and the like): an
// Error whose answer carries its own JSON-RPC code instead of the system
// error's.
class ProtocolError : public Error {
public:
    ProtocolError(int code, const QString &message) : Error(message), code_(code) {}

    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace comanda::server
