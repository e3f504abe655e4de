#pragma once

#include "printing/run/ScreenBoard.h"

#include <QJsonObject>
#include <QStringList>

namespace comanda::printing {
class PrinterStatusBoard;
}

namespace comanda::server {

class SessionRegistry;

// The answer of "Server.Status": what is waiting, and who is connected.
//
//   {"printers": [{"path": "tcp:10.0.0.5:9100", "state": "failing",
//                  "lastError": "...", "failingSince": "2026-12-16T20:05:11-03:00",
//                  "lastPrinted": "2026-12-16T19:58:40-03:00",
//                  "waiting": [{"mesa": "12", "rows": 3, "since": "..."}], "waitingCount": 1,
//                  "noConfirmation": false, "paperNearEnd": true}],
//    "printerCount": 1,
//    "stale": [{"mesa": "7", "rows": 2, "since": "...", "ageMinutes": 95}], "staleCount": 1,
//    "sessions": [{"id": 7, "peer": "10.0.0.7:51234", "connectedAt": "...", "authenticated": true}],
//    "sessionCount": 1,
//    "screens": [{"name": "cozinha", "pages": 1, "recallable": 3, "openCount": 1,
//                 "open": [{"id": 41, "mesa": "12", "arrived": "...", "rows": 3, "reprint": false}]}],
//    "screenCount": 1,
//    "warnings": ["The access key is weak: ..."]}
//
// "state" is "failing" while the printer's last document failed,
// "unconfirmed" when it took the last document without confirming it, and
// "ok" otherwise; "noConfirmation" when it answers its status but never
// confirms what it printed ("sem confirmação": its documents count as
// printed once its status is fine), "paperNearEnd" when its roll is near
// its end ("papel acabando"; it stays in service). "stale" lists the tables
// whose kitchen rows have been pending longer than the stale setting: they
// print only when asked (Server.PrintPending). Times are ISO 8601 with the server's offset from UTC, null
// when there is none. "screens" lists the kitchen screens with the pages
// connected to each, its open tiles in arrival order and how many bumped
// tiles it can recall. The lists are bounded (StatusLimits); the counts tell
// how many there are in all. "warnings" holds what the operator should
// set right in the settings (a weak access key), empty when nothing.
struct StatusLimits {
    static constexpr qsizetype Printers = 50;
    static constexpr qsizetype TablesPerPrinter = 100;
    static constexpr qsizetype Sessions = 200;
    static constexpr qsizetype StaleTables = 100;
    static constexpr qsizetype Screens = 50;
    static constexpr qsizetype TilesPerScreen = 100;
};

QJsonObject serverStatus(const printing::PrinterStatusBoard &board, const SessionRegistry &sessions,
                         const QStringList &warnings = {}, const QList<printing::ScreenBoard::ScreenState> &screens = {});

} // namespace comanda::server
