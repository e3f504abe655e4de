#pragma once

#include "server/RemoteMethod.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace comanda::server {

// The published methods of the server class "TServerMethods1", in the order
// the class declares them. Tablets call them as "TServerMethods1.<name>".
class MethodDirectory {
public:
    static constexpr const char *ClassName = "TServerMethods1";
    // The methods of the session and of the server itself, answered by the
    // dispatcher.
    static constexpr const char *AuthenticateMethod = "Session.Authenticate";
    static constexpr const char *DiscoverMethod = "rpc.discover";
    static constexpr const char *StatusMethod = "Server.Status";
    static constexpr const char *PrintPendingMethod = "Server.PrintPending";

    // The directory of this server, built once.
    static const MethodDirectory &instance();

    const QList<RemoteMethod> &methods() const { return methods_; }
    // Session.Authenticate, rpc.discover and Server.Status: their parameters
    // and results (they have no invoke; the dispatcher answers them).
    const QList<RemoteMethod> &sessionMethods() const { return sessionMethods_; }
    const RemoteMethod &authenticateMethod() const { return sessionMethods_.at(0); }
    const RemoteMethod &statusMethod() const { return sessionMethods_.at(2); }
    const RemoteMethod &printPendingMethod() const { return sessionMethods_.at(3); }

    // The method with the given published name ("TServerMethods1.EchoString"),
    // or nullptr.
    const RemoteMethod *find(const QString &qualifiedName) const;

    // Matches the call's parameters (an array in declared order, or an
    // object of parameter names in any letter case) to the method's
    // parameters and converts each to its declared type. Raises
    // ProtocolError (InvalidParams) naming the parameter at fault.
    static QList<QJsonValue> bindArguments(const RemoteMethod &method, const QJsonValue &params);

    // The OpenRPC document of the server (server/DiscoveryDocument.h).
    QJsonObject describe() const;

    void add(RemoteMethod method);

private:
    MethodDirectory();
    QList<RemoteMethod> sessionMethods_;
    QList<RemoteMethod> methods_;
};

} // namespace comanda::server
