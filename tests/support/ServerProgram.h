#pragma once

#include "support/FreePort.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace comanda::test {

// The server program of the build.
QString serverBinary();

// A settings file `comanda.ini` in `folder` naming the database, its user
// and password, and any further keys ("server/port" -> 2110).
QString writeServerSettings(const QString &folder, const QString &database, const QString &password,
                            const QMap<QString, QVariant> &more = {});

// The access key a server of these settings uses: the settings file's, or
// the one it created in the key file of its state folder; empty when none.
QString storedAccessKey(const QString &settingsFile);

// Starts `program` with `arguments` (the server, or a program that runs it,
// such as prlimit) and waits until the server's log says it listens
// (connecting to the port to find out could meet a socket connected to
// itself). What the server logged meanwhile is kept in `log`.
bool startServerAndWait(QProcess &process, const QString &program, const QStringList &arguments, QByteArray &log);

// The server program run headless on a settings file, as a test starts,
// kills and stops it; what it logs is kept.
class ServerProcess {
public:
    explicit ServerProcess(QString settingsFile) : settingsFile_(std::move(settingsFile)) {}
    ~ServerProcess() { stop(); }

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts it and waits until it listens; false when it ended first.
    bool start();
    void kill(); // SIGKILL, as a crash or a power cut
    void stop(); // SIGTERM; SIGKILL when it has not ended after 20 s
    bool running() const { return process_.state() == QProcess::Running; }
    // What it logged so far (standard error, then standard output).
    QByteArray log();

private:
    QString settingsFile_;
    QProcess process_;
    QByteArray log_;
};

} // namespace comanda::test
