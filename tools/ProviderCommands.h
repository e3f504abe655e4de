#pragma once

#include "RpcClient.h"

#include <QStringList>

// The client's commands for the remote datasets:
//
//   providers                          the provider names
//   params PROVIDER                    a provider's parameters and types
//   open PROVIDER [NAME=VALUE...]      its rows, as a table (or JSON)
//   execute PROVIDER [NAME=VALUE...]   runs it; prints the rows affected
//
// Values are converted to the types the provider declares; "NAME=" with
// nothing after it sends null.
namespace comanda::client {

// True when `command` is one of the commands above.
bool isProviderCommand(const QString &command);

// Raises UsageError when the command's arguments cannot be used (no
// provider name, a parameter not written NAME=VALUE).
void checkProviderArguments(const QString &command, const QStringList &args);

// Runs the command; returns the process exit code. Failures of the server
// raise RpcError; a command line that cannot be used raises UsageError.
int runProviderCommand(RpcClient &client, const QString &command, const QStringList &args, bool json);

// Rows of a data packet as a text table: a header of column names, a rule,
// one line per row (blobs shown by their size, null as "null").
QString formatTable(const QJsonObject &packet);

} // namespace comanda::client
