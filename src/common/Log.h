#pragma once

#include <QString>
#include <QStringView>

namespace comanda {

// Routes the process's log (qDebug/qInfo/qWarning/qCritical) to standard
// error, and to a file when one is given, one line per message:
//   2026-12-15 18:04:05.123 info  session 3 (10.0.0.7:51234): connected
// Debug messages are dropped unless `verbose` is set. Never pass secrets to
// the log.
void installLog(const QString &logFile = QString(), bool verbose = false);

// A text that came from a client (a method or provider name, an error that
// quotes a value), fit to stand in a log line: control characters written
// as escapes ("\n", "\r", "\t", "\x1b"), so no text can start a line of
// its own, and cut after `limit` characters, with the number left out.
QString logText(QStringView text, qsizetype limit = 300);

} // namespace comanda
