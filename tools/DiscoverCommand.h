#pragma once

#include "RpcClient.h"

#include <QJsonObject>
#include <QString>

// The client's discover command: the server's methods as a readable list,
// one method a line with its parameters and result, its summary below it;
// optional parameters in brackets, types by name (a named schema of the
// document, e.g. DataPacket, by its name):
//
//   TServerMethods1.AS_GetRecords(ProviderName: ProviderName, [Count: integer], ...) -> DataPacket
//       Opens a provider and returns its first Count rows (all by default).
//
// With --json, the OpenRPC document as the server sends it.
namespace comanda::client {

// Runs it; returns the exit code. Failures of the server raise RpcError.
int runDiscoverCommand(RpcClient &client, bool json);

// Calls a method without parameters whose result is an object, and prints
// the result through `format`, or as indented JSON when `json` is set;
// returns the exit code. Failures of the server raise RpcError.
int runObjectCommand(RpcClient &client, const QString &method, bool json, QString (*format)(const QJsonObject &));

// The list above, from an OpenRPC document.
QString formatMethodList(const QJsonObject &document);

} // namespace comanda::client
