#pragma once

#include <QString>

namespace comanda {

// Routes the process's log (qDebug/qInfo/qWarning/qCritical) to standard
// error, and to a file when one is given, one line per message:
//   2026-12-15 18:04:05.123 info  session 3 (10.0.0.7:51234): connected
// Debug messages are dropped unless `verbose` is set. Never pass secrets to
// the log.
void installLog(const QString &logFile = QString(), bool verbose = false);

} // namespace comanda
