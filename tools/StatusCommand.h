#pragma once

#include "RpcClient.h"

#include <QJsonObject>
#include <QString>

// The client's status command: what the server's printers are doing, which
// tables wait for them, and who is connected ("Server.Status"), as three
// tables:
//
//   Printers
//   PATH               STATE    SINCE                LAST PRINTED         LAST ERROR
//   ----               -----    -----                ------------         ----------
//   tcp:10.0.0.5:9100  failing  2026-12-16 20:05:11  2026-12-16 19:58:40  Connection refused
//
//   Waiting tickets
//   PRINTER            TABLE  ROWS  SINCE
//   ...
//
//   Sessions
//   ID  PEER               CONNECTED            AUTHENTICATED
//   ...
//
// Times in the local time of the computer the client runs on; "-" where
// there is none. A list the server cut short ends with "... and N more".
// With --json, the answer as the server sends it.
namespace comanda::client {

// Runs it; returns the exit code. Failures of the server raise RpcError.
int runStatusCommand(RpcClient &client, bool json);

// The tables above, from the answer of Server.Status.
QString formatStatus(const QJsonObject &status);

} // namespace comanda::client
