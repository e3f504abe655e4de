#pragma once

#include <QJsonObject>

namespace comanda::server {

class MethodDirectory;

// The OpenRPC document (https://spec.open-rpc.org/, version 1.2.6) that
// rpc.discover returns. It is generated from what the dispatcher itself
// works with, so it cannot drift from it:
//
//   - every method of the directory, the session's and the server's own
//     (Session.Authenticate, rpc.discover, Server.Status) and the server
//     class's, with its parameters in declared order, whether each may be
//     left out, and its result;
//   - the protocol's error codes (rpc::codeDescriptions()), and for each
//     method the ones it answers with;
//   - the dataset catalogue: the provider names as the enumeration
//     "ProviderName", and each provider's declared parameters (as
//     AS_GetParams reports them) as the object "<provider>Params";
//   - the JSON shapes of the provider operations (data packet, delta, the
//     results of executing and of applying updates) and the server's status
//     report as named schemas under components/schemas, which client
//     generators turn into types.
QJsonObject discoveryDocument(const MethodDirectory &directory);

} // namespace comanda::server
