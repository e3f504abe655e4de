/*
 * Writes a settings file for the server program, runs the program on it and follows its log.
 * startServerAndWait() does the waiting for any QProcess, and ServerProcess adds a kept log and
 * the ways to end the process. A ServerProcess can be started again after kill() or stop(); its
 * log then covers the new run only.
 */
#include "support/ServerProgram.h"

#include "support/TestDatabase.h"

#include "common/StateFolder.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <csignal>

namespace comanda::test {

QString serverBinary()
{
    return QDir(TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-server"));
}

QString writeServerSettings(const QString &folder, const QString &database, const QString &password,
                            const QMap<QString, QVariant> &more)
{
    const QString config = QDir(folder).filePath(QStringLiteral("comanda.ini"));
    QSettings ini(config, QSettings::IniFormat);
    ini.setValue(QStringLiteral("database/path"), database);
    ini.setValue(QStringLiteral("database/user"), TestDatabase::user());
    ini.setValue(QStringLiteral("database/password"), password);
    // Written last, so an entry here replaces a database key set above. The file is on disk when
    // the function returns, as QSettings writes it out on destruction.
    for (auto it = more.begin(); it != more.end(); ++it)
        ini.setValue(it.key(), it.value());
    return config;
}

QString storedAccessKey(const QString &settingsFile)
{
    const QSettings ini(settingsFile, QSettings::IniFormat);
    if (const QString key = ini.value(QStringLiteral("server/access-key")).toString(); !key.isEmpty())
        return key;
    return readAccessKeyFile(accessKeyFile(stateFolder(ini, settingsFile)));
}

bool startServerAndWait(QProcess &process, const QString &program, const QStringList &arguments, QByteArray &log)
{
    process.setReadChannel(QProcess::StandardError);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    // The whole log is searched, since the words may arrive split over two reads. A log that
    // already holds them from an earlier run would end the wait at once, which is why start()
    // clears its own.
    while (!log.contains("listening on")) {
        if (process.state() != QProcess::Running)
            return false;
        if (process.waitForReadyRead(200))
            log += process.readAllStandardError();
    }
    return true;
}

bool ServerProcess::start()
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    log_.clear();
    return startServerAndWait(process_, serverBinary(), {QStringLiteral("--headless"), QStringLiteral("--config"), settingsFile_},
                              log_);
}

void ServerProcess::kill()
{
    // Needed before the signal: the process id is 0 when nothing runs, and kill() on 0 signals the
    // test's own process group.
    if (!running())
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
}

void ServerProcess::stop()
{
    if (!running())
        return;
    process_.terminate();
    if (!process_.waitForFinished(20000))
        kill();
}

QByteArray ServerProcess::log()
{
    if (running())
        process_.waitForReadyRead(200);
    log_ += process_.readAllStandardError();
    log_ += process_.readAllStandardOutput();
    if (running())
        return log_;
    // The note is added to the returned copy, not to log_, so repeated calls do not pile it up.
    return log_
        + QStringLiteral("[not running: exit code %1, %2]\n").arg(process_.exitCode()).arg(process_.errorString()).toUtf8();
}

} // namespace comanda::test
