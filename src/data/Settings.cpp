/*
 * Turns an INI file into one Settings value, section by section, with the screens read as part of
 * printing. Missing keys take defaults, many of them the initial values of the structure being
 * filled, while a value of the wrong form or out of range raises an Error naming its key and ends
 * the whole load. load() only notes where the access key file lies; ensureAccessKey(), called on
 * the loaded settings, is what reads or creates it.
 */
#include "Settings.h"

#include "common/Error.h"
#include "common/StateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace comanda::data {

QString defaultDatabasePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\VELTRONA10\\Dados\\VELTRONA.FDB");
#else
    return QStringLiteral("/var/lib/comanda-server/VELTRONA.FDB");
#endif
}

namespace {

// The report templates: the fixed folder on Windows; elsewhere the templates
// shipped with the program, installed beside it (../share/comanda-server/
// reports) or, when it runs from its build tree, those of the source tree.
QString defaultReportFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Cantorilo\\Relatorios\\");
#else
    QStringList candidates;
    // applicationDirPath() needs the application object; without one, only the source folder and
    // the fixed path below remain.
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/comanda-server/reports"));
    candidates << QStringLiteral(COMANDA_SOURCE_REPORTS_DIR);
    for (const QString &folder : candidates) {
        // The first folder that exists wins. cleanPath() folds the "..", so a program in /usr/bin
        // gets /usr/share/comanda-server/reports.
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    }
    // Returned without a look at the disk, so the folder may not exist.
    return QStringLiteral("/usr/share/comanda-server/reports");
#endif
}

// Only the exact lower-case words pass: "True", "1" and an empty value all raise. The fallback
// serves a missing key alone.
bool readBoolean(const QSettings &ini, const QString &key, bool fallback)
{
    const QString value = ini.value(key, fallback ? QStringLiteral("true") : QStringLiteral("false")).toString();
    if (value != QLatin1String("true") && value != QLatin1String("false"))
        throw Error(QStringLiteral("Setting %1 must be true or false").arg(key));
    return value == QLatin1String("true");
}

// Both bounds are included. The fallback passes the same check, so it must lie within them too, or
// a missing key would raise.
int readWhole(const QSettings &ini, const QString &key, int fallback, int least, int most, const QString &unit)
{
    bool ok = false;
    const int value = ini.value(key, fallback).toInt(&ok);
    if (!ok || value < least || value > most)
        throw Error(QStringLiteral("Setting %1 must be %2 from %3 to %4").arg(key, unit).arg(least).arg(most));
    return value;
}

int readMilliseconds(const QSettings &ini, const QString &key, int fallback, int least, int most)
{
    return readWhole(ini, key, fallback, least, most, QStringLiteral("a number of milliseconds"));
}

ConnectionLimits readConnectionLimits(const QSettings &ini)
{
    ConnectionLimits limits;
    const QString count = QStringLiteral("a whole number");
    limits.maxConnections = readWhole(ini, QStringLiteral("server/max-connections"), limits.maxConnections, 1, 100'000, count);
    // Depends on the total read just before, which is its upper bound. The default is cut to that
    // total, so that lowering max-connections alone does not fail: with a total of 5, a default
    // above 5 becomes 5.
    limits.maxUnauthenticated =
        readWhole(ini, QStringLiteral("server/max-unauthenticated"), std::min(limits.maxUnauthenticated, limits.maxConnections),
                  1, limits.maxConnections, count);
    limits.authenticationTimeoutMs =
        1000 * readWhole(ini, QStringLiteral("server/authentication-timeout"), 10, 1, 600, QStringLiteral("a number of seconds"));
    // The bound of one day keeps the product within an int: 1440 × 60,000 = 86,400,000.
    limits.idleTimeoutMs =
        60'000 * readWhole(ini, QStringLiteral("server/idle-timeout"), 0, 0, 24 * 60, QStringLiteral("a number of minutes"));
    return limits;
}

Error pathPairsError(const QString &key, const QString &form)
{
    return Error(QStringLiteral("Setting %1 must list printer paths as %2, separated by commas").arg(key, form));
}

// "PATH > OTHER" pairs, separated by commas, of the setting `key` (`form`
// names them in the error): upper-case path -> the other path.
QHash<QString, QString> readPathPairs(const QSettings &ini, const QString &key, const QString &form)
{
    QHash<QString, QString> pairs;
    // QSettings has already split an unquoted value at its commas, so each element is one pair.
    for (const QString &pair : ini.value(key).toStringList()) {
        // Lets a trailing comma pass, as in "A > B,".
        if (pair.trimmed().isEmpty())
            continue;
        const QStringList paths = pair.split(QLatin1Char('>'));
        // Exactly one ">" with text on both sides: "A > B > C" and "A >" are both refused.
        if (paths.size() != 2 || paths[0].trimmed().isEmpty() || paths[1].trimmed().isEmpty())
            throw pathPairsError(key, form);
        // The left path is upper-cased so that it can be found whatever its letter case; the right
        // one keeps its spelling. "lpt1 > Lpt2" is stored as "LPT1" -> "Lpt2". When a left path is
        // repeated, the last pair stays.
        pairs.insert(paths[0].trimmed().toUpper(), paths[1].trimmed());
    }
    return pairs;
}

// The screens' paper copies: "tela:NAME > PRINTER" pairs.
QHash<QString, QString> readPaperCopies(const QSettings &ini)
{
    const QString key = QStringLiteral("screens/paper-copies");
    const QString form = QStringLiteral("tela:NAME > PRINTER");
    QHash<QString, QString> copies = readPathPairs(ini, key, form);
    // The keys were upper-cased by readPathPairs(), so "TELA:" is enough for them, while the
    // values kept their case. A screen as the target is refused, as the copy has to go to paper.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("TELA:")) || it.value().startsWith(QLatin1String("tela:"), Qt::CaseInsensitive))
            throw pathPairsError(key, form);
    }
    return copies;
}

DatabaseSettings readDatabase(const QSettings &ini)
{
    DatabaseSettings database;
    const QString path = ini.value(QStringLiteral("database/path")).toString();
    // A path that is present but empty counts as missing; load() applies the same rule to
    // databaseNamed.
    database.database = path.isEmpty() ? defaultDatabasePath() : path;
    database.user = ini.value(QStringLiteral("database/user"), QStringLiteral("sysdba")).toString();
    database.password = ini.value(QStringLiteral("database/password")).toString();
    database.lockTimeoutS = readWhole(ini, QStringLiteral("database/lock-timeout"), database.lockTimeoutS, 1, 600,
                                      QStringLiteral("a number of seconds"));
    return database;
}

ServerSettings readServer(const QSettings &ini, const QString &filePath)
{
    ServerSettings server;
    bool ok = true;
    const int port = ini.value(QStringLiteral("server/port"), server.port).toInt(&ok);
    // Checked as an int before the cast, because 70000 narrowed to 16 bits would quietly become
    // port 4464.
    if (!ok || port < 1 || port > 65535)
        throw Error(QStringLiteral("Setting server/port must be a port number from 1 to 65535"));
    server.port = static_cast<quint16>(port);
    server.stateFolder = comanda::stateFolder(ini, filePath);
    server.accessKey = ini.value(QStringLiteral("server/access-key")).toString();
    // The file matters only when the settings give no key themselves; ensureAccessKey() then works
    // with this path.
    if (server.accessKey.isEmpty())
        server.accessKeyFile = comanda::accessKeyFile(server.stateFolder);
    server.computerName = ini.value(QStringLiteral("server/computer-name")).toString();
    server.logFile = ini.value(QStringLiteral("server/log-file")).toString();
    server.connections = readConnectionLimits(ini);
    return server;
}

// The screens' settings; each key of [screen-tokens] names a screen, its
// value is that screen's token.
ScreenSettings readScreens(QSettings &ini)
{
    ScreenSettings screens;
    screens.port = static_cast<quint16>(
        readWhole(ini, QStringLiteral("screens/port"), screens.port, 1, 65535, QStringLiteral("a port number")));
    screens.ackTimeout = std::chrono::milliseconds(
        readMilliseconds(ini, QStringLiteral("screens/ack-timeout"), static_cast<int>(screens.ackTimeout.count()), 500, 30000));
    const QString minutes = QStringLiteral("a number of minutes");
    screens.warnAfter = std::chrono::minutes(
        readWhole(ini, QStringLiteral("screens/warn-after"), static_cast<int>(screens.warnAfter.count()), 1, 1440, minutes));
    screens.lateAfter = std::chrono::minutes(
        readWhole(ini, QStringLiteral("screens/late-after"), static_cast<int>(screens.lateAfter.count()), 1, 1440, minutes));
    screens.paperCopies = readPaperCopies(ini);
    // Keys are relative to the group until endGroup(), so the settings with full names are read
    // before it. Opening a group changes the QSettings object, which is why it is not const here
    // and in readPrinting().
    ini.beginGroup(QStringLiteral("screen-tokens"));
    for (const QString &name : ini.childKeys()) {
        const QString token = ini.value(name).toString();
        // A token with an unquoted comma is read by QSettings as a list, whose toString() is
        // empty, so it is refused here as well.
        if (token.size() < 16)
            throw Error(QStringLiteral("Setting screen-tokens/%1 must be a token of at least 16 characters").arg(name));
        // Names that differ only in letter case share one entry, and the one read last stays.
        screens.tokens.insert(name.trimmed().toLower(), token);
    }
    ini.endGroup();
    return screens;
}

// The words are matched exactly, in lower case; anything else raises instead of falling back to
// text.
KitchenOutput readKitchenOutput(const QSettings &ini)
{
    const QString output = ini.value(QStringLiteral("printing/kitchen-output"), QStringLiteral("text")).toString();
    if (output == QLatin1String("text"))
        return KitchenOutput::Text;
    if (output == QLatin1String("report"))
        return KitchenOutput::Report;
    throw Error(QStringLiteral("Setting printing/kitchen-output must be text or report"));
}

PrintingSettings readPrinting(QSettings &ini)
{
    PrintingSettings printing;
    // Unlike the database path, a folder that is present but empty stays empty: the default serves
    // only a missing key.
    printing.reportFolder = ini.value(QStringLiteral("printing/report-folder"), defaultReportFolder()).toString();
    printing.drawerPort = ini.value(QStringLiteral("printing/drawer-port")).toString();
    bool ok = true;
    printing.codePage = ini.value(QStringLiteral("printing/code-page"), printing.codePage).toInt(&ok);
    if (!ok || (printing.codePage != 852 && printing.codePage != 850 && printing.codePage != 860))
        throw Error(QStringLiteral("Setting printing/code-page must be 852, 850 or 860"));
    printing.kitchenOutput = readKitchenOutput(ini);
    printing.tagsInFreeText = readBoolean(ini, QStringLiteral("printing/tags-in-free-text"), printing.tagsInFreeText);
    printing.confirmPrinting = readBoolean(ini, QStringLiteral("printing/confirm-printing"), printing.confirmPrinting);
    printing.statusTimeout = std::chrono::milliseconds(readMilliseconds(
        ini, QStringLiteral("printing/status-timeout"), static_cast<int>(printing.statusTimeout.count()), 100, 10000));
    printing.confirmTimeout = std::chrono::milliseconds(readMilliseconds(
        ini, QStringLiteral("printing/confirm-timeout"), static_cast<int>(printing.confirmTimeout.count()), 1000, 60000));
    printing.backupPrinters = readPathPairs(ini, QStringLiteral("printing/backup-printers"), QStringLiteral("PATH > BACKUP"));
    printing.journal = ini.value(QStringLiteral("printing/journal")).toString();
    printing.slips = readBoolean(ini, QStringLiteral("printing/slips"), printing.slips);
    // The least value is 1, so a zero is refused and does not switch the limit off.
    printing.staleAfter =
        std::chrono::minutes(readWhole(ini, QStringLiteral("printing/stale-after"), static_cast<int>(printing.staleAfter.count()),
                                       1, 24 * 60, QStringLiteral("a number of minutes")));
    printing.screens = readScreens(ini);
    return printing;
}

} // namespace

// On Linux this is normally ~/.config/comanda-server/comanda.ini, in the home of the user running
// the program.
QString Settings::defaultFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("comanda-server/comanda.ini"));
}

Settings Settings::load(const QString &filePath)
{
    QSettings ini(filePath, QSettings::IniFormat);
    // A file that does not exist is no error to QSettings, so the load goes on with defaults; one
    // that cannot be opened or parsed raises.
    if (ini.status() != QSettings::NoError)
        throw Error(QStringLiteral("Settings file %1 cannot be read").arg(filePath));
    Settings s;
    s.filePath = filePath;
    s.database = readDatabase(ini);
    s.databaseNamed = !ini.value(QStringLiteral("database/path")).toString().isEmpty();
    s.server = readServer(ini, filePath);
    s.printing = readPrinting(ini);
    return s;
}

// The key is sought in the settings first, then in the key file, and created last. True is
// returned only when this call created it, so a caller can tell a new key from one already in use.
bool Settings::ensureAccessKey()
{
    if (!server.accessKey.isEmpty())
        return false;
    server.accessKey = readAccessKeyFile(server.accessKeyFile);
    // An empty result counts as no key yet and leads to creating one.
    if (!server.accessKey.isEmpty())
        return false;
    server.accessKey = createAccessKeyFile(server.accessKeyFile);
    return true;
}

} // namespace comanda::data
