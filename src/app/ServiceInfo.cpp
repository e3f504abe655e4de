/*
 * Builds one text for an installer out of the settings, with two helpers that word the access
 * key's and the database's lines by what is on the disk now. Those files are only asked for their
 * existence, not opened, so the text can be made before the server's first start.
 */
#include "app/ServiceInfo.h"

#include <QFileInfo>

namespace comanda::app {

namespace {

// Three cases: the key stands in the settings file, its own file exists, or that file is still to
// come.
QString keyLine(const data::Settings &settings)
{
    if (settings.server.accessKeyFile.isEmpty())
        return QStringLiteral("[server] access-key in %1").arg(settings.filePath);
    if (QFileInfo::exists(settings.server.accessKeyFile))
        return QStringLiteral("%1 (readable by the server's account only)").arg(settings.server.accessKeyFile);
    return QStringLiteral("%1, created at the server's first start").arg(settings.server.accessKeyFile);
}

QString databaseLine(const data::Settings &settings)
{
    const QString &path = settings.database.database;
    // A named database may be on another computer, as in host:/path, so no file is looked for.
    if (settings.databaseNamed)
        return path;
    return QStringLiteral("%1 (none named in the settings: %2)")
        .arg(path,
             QFileInfo::exists(path) ? QStringLiteral("the embedded engine's own database")
                                     : QStringLiteral("an empty one is created at the first start"));
}

} // namespace

QString serviceInfo(const data::Settings &settings)
{
    const QString &file = settings.filePath;
    // arg() fills the lowest marker left, so the calls must keep the order of the numbers; %1
    // stands twice and both places get the settings file. The last three go in together, so that
    // text like %5 inside one of them is not taken for a marker.
    return QStringLiteral("Settings:     %1\n"
                          "Port:         %2 (tablets connect to this computer's address on it)\n"
                          "Access key:   %3\n"
                          "State folder: %4\n"
                          "Database:     %5\n"
                          "\n"
                          "Next steps, in %1:\n"
                          "  - [database] path, user and password: the sales system's database, e.g.\n"
                          "    path=dbhost:/var/lib/firebird/3.0/data/VELTRONA.FDB on its Firebird server;\n"
                          "  - [server] computer-name: this computer's name in the printer stations\n"
                          "    (TBTODOCAIXA.COMPUTADOR), if it is not the host name;\n"
                          "  - [printing] code-page and backup-printers for the receipt printers; the\n"
                          "    printer stations themselves are rows of the database.\n"
                          "Then give the access key to the tablets and restart the server.\n")
        .arg(file)
        .arg(settings.server.port)
        .arg(keyLine(settings), settings.server.stateFolder, databaseLine(settings));
}

} // namespace comanda::app
