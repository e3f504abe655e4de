/*
 * Gives a server without a named database an empty one by running a bash script and waiting for
 * it. The settings and the disk are looked at first, then the script is found and given the
 * database file as its argument. The calling thread is blocked meanwhile, and a failure is only
 * logged.
 */
#include "app/DefaultDatabase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace comanda::app {

QString createDatabaseScript()
{
    const QString name = QStringLiteral("create-database");
    const QStringList folders{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/comanda-server/db")),
                              QStringLiteral(COMANDA_SOURCE_DB_DIR)};
    for (const QString &folder : folders) {
        if (QFileInfo(QDir(folder).filePath(name)).isFile())
            return QDir::cleanPath(QDir(folder).filePath(name));
    }
    return QStringLiteral("/usr/share/comanda-server/db/create-database");
}

void prepareDefaultDatabase(const data::Settings &settings)
{
    const QFileInfo database(settings.database.database);
    if (settings.databaseNamed || database.exists() || !database.dir().exists())
        return;
    QProcess script;
    // One channel for both outputs, so that the warning below can quote the script's errors.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/bin/bash"), {createDatabaseScript(), database.filePath()});
    // False after two minutes, and also when bash could not be started.
    const bool finished = script.waitForFinished(120'000);
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        // A script past its time is ended and waited for before its output is read; one that has
        // already ended is not affected.
        script.kill();
        script.waitForFinished();
        qWarning().noquote() << QStringLiteral("no database at %1, and an empty one could not be created: %2")
                                    .arg(database.filePath(), QString::fromUtf8(script.readAll()).trimmed());
        return;
    }
    qInfo().noquote() << QStringLiteral("no database at %1 and none named in the settings: an empty one was created there "
                                        "(name the sales system's database in [database] path)")
                             .arg(database.filePath());
}

} // namespace comanda::app
