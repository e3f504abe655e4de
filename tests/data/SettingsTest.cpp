// Where the server's access key and its state folder come from: a key in the
// settings file wins (installations that stored it there keep it), then the
// key file of the state folder, else a new key is created in that key file;
// the settings file is never written.

#include "common/Error.h"
#include "data/Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace comanda;

namespace {

// Writes small settings files, loads them with Settings::load and compares the resulting model.
// load works out the values and the paths and refuses malformed ones, while ensureAccessKey,
// called afterwards, reads or creates the access key. The state folder also depends on the
// STATE_DIRECTORY variable, which belongs to the whole process, so each test sets or unsets it
// through a StateDirectory object before it loads anything. The later tests hold the model against
// the table of keys in the settings document and against the formats of screen tokens and paper
// copies.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A missing file and an empty one both read as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// STATE_DIRECTORY set for the life of the object (unset when empty), and
// restored after.
class StateDirectory {
public:
    // The old value is read in the initialisers, before the body changes it. The flag is kept as
    // well because qgetenv gives an empty value both for an unset variable and for one set to
    // nothing.
    explicit StateDirectory(const QByteArray &value)
        : saved_(qgetenv("STATE_DIRECTORY")), had_(qEnvironmentVariableIsSet("STATE_DIRECTORY"))
    {
        if (value.isEmpty())
            qunsetenv("STATE_DIRECTORY");
        else
            qputenv("STATE_DIRECTORY", value);
    }
    // Puts back what was there, including the absence of the variable, even when an ASSERT leaves
    // the test early.
    ~StateDirectory()
    {
        if (had_)
            qputenv("STATE_DIRECTORY", saved_);
        else
            qunsetenv("STATE_DIRECTORY");
    }

private:
    QByteArray saved_;
    bool had_;
};

} // namespace

TEST(ServerSettings, TheStateFolderComesFromTheSettingsThenSystemdThenTheSettingsFilesFolder)
{
    QTemporaryDir dir, named, fromUnit, second;
    // From weakest to strongest source: the folder of the settings file, the environment, the
    // setting. The third case has two folders joined by a colon, of which the first counts.
    const struct {
        const char *name;
        QString setting; // [server] state-folder
        QByteArray environment;
        QString expected;
    } cases[] = {
        {"nothing named", {}, {}, dir.path()},
        {"systemd's folder", {}, fromUnit.path().toUtf8(), fromUnit.path()},
        {"the first of systemd's folders", {}, (fromUnit.path() + QLatin1Char(':') + second.path()).toUtf8(), fromUnit.path()},
        {"the setting wins", named.path(), fromUnit.path().toUtf8(), named.path()},
    };
    for (const auto &c : cases) {
        const QString config = dir.filePath(QStringLiteral("comanda.ini"));
        // The folder is shared by all cases, so a setting left by one would decide the next.
        QFile::remove(config);
        // The temporary QSettings is destroyed at the end of the statement and writes its file
        // then, so load below finds the setting.
        if (!c.setting.isEmpty())
            QSettings(config, QSettings::IniFormat).setValue(QStringLiteral("server/state-folder"), c.setting);
        // Lives for one round of the loop and must come before load, which reads the variable.
        const StateDirectory environment(c.environment);
        const data::Settings settings = data::Settings::load(config);
        EXPECT_EQ(settings.server.stateFolder, QDir::cleanPath(c.expected)) << c.name;
        // The key's path is settled by load alone; no key is read or created in this test.
        EXPECT_EQ(settings.server.accessKeyFile, QDir(c.expected).filePath(QStringLiteral("access-key"))) << c.name;
    }
}

TEST(ServerSettings, AKeyInTheSettingsWinsThenTheKeyFileElseOneIsCreatedThere)
{
    // An empty expected value stands for a key that has to be created, and also decides what
    // ensureAccessKey must return. The key files end in a line break that the expected keys lack,
    // so it must be stripped on reading.
    const struct {
        const char *name;
        QString settingsKey;
        QByteArray keyFile; // content; empty: no key file
        QString expected; // empty: a new key
    } cases[] = {
        {"a key stored in the settings file before",
         QStringLiteral("key-in-the-settings-file"),
         {},
         QStringLiteral("key-in-the-settings-file")},
        {"both: the settings file's wins", QStringLiteral("key-in-the-settings-file"), "key-in-the-key-file\n",
         QStringLiteral("key-in-the-settings-file")},
        {"the key file", {}, "key-in-the-key-file\n", QStringLiteral("key-in-the-key-file")},
        {"neither: created in the key file", {}, {}, {}},
    };
    // Unset, so the state folder is the folder of the settings file and the key file lies where
    // the test puts it.
    const StateDirectory environment({});
    for (const auto &c : cases) {
        // A new folder for each case, as a key created in one would be found by the next.
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("comanda.ini"));
        const QString keyFile = dir.filePath(QStringLiteral("access-key"));
        {
            // The block ends the QSettings object, so its content is on disk before the bytes are
            // recorded below. The port is written in every case, so there is a settings file to
            // compare even without a key in it.
            QSettings ini(config, QSettings::IniFormat);
            ini.setValue(QStringLiteral("server/port"), 2110);
            if (!c.settingsKey.isEmpty())
                ini.setValue(QStringLiteral("server/access-key"), c.settingsKey);
        }
        if (!c.keyFile.isEmpty())
            writeFile(keyFile, c.keyFile);
        const QByteArray settingsBefore = readFile(config);

        data::Settings settings = data::Settings::load(config);
        // True only when a key was made, false when one was found in either place.
        const bool created = settings.ensureAccessKey();
        EXPECT_EQ(created, c.expected.isEmpty()) << c.name;
        if (created) {
            // 64 lower-case hexadecimal digits, which is 32 bytes.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(settings.server.accessKey).hasMatch())
                << c.name;
            EXPECT_EQ(readFile(keyFile), settings.server.accessKey.toLatin1() + '\n') << c.name;
            // On Unix, Qt also reports the rights of the current user, which repeat the owner's
            // here, so they are masked out. What remains must be read and write for the owner and
            // nothing for the group or others.
            EXPECT_EQ(QFile::permissions(keyFile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                << c.name;
            // The next start reads the same key.
            data::Settings again = data::Settings::load(config);
            EXPECT_FALSE(again.ensureAccessKey()) << c.name;
            EXPECT_EQ(again.server.accessKey, settings.server.accessKey) << c.name;
        } else {
            EXPECT_EQ(settings.server.accessKey, c.expected) << c.name;
        }
        // Compared byte by byte in all cases, also when a key was created: a rewrite that only
        // reordered the lines would fail.
        EXPECT_EQ(readFile(config), settingsBefore) << c.name << ": the settings file was written";
    }
}

TEST(ServerSettings, AKeyFileThatHoldsNoKeyOrCannotBeMadeStopsTheStart)
{
    const StateDirectory environment({});
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    // Only a line break, so nothing is left once it is stripped. Such a file is an error and not a
    // reason to create a key over it.
    writeFile(dir.filePath(QStringLiteral("access-key")), "\n");
    // Loading succeeds, even without a settings file; it is ensureAccessKey that throws.
    data::Settings empty = data::Settings::load(config);
    try {
        empty.ensureAccessKey();
        ADD_FAILURE() << "an empty key file was taken";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The access key file %1 holds no key").arg(dir.filePath(QStringLiteral("access-key"))));
    }

    // A state folder where a file stands in the way of the key file's folder.
    writeFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    // The key file would have to lie inside a path that is a plain file, so its folder cannot be
    // made.
    QSettings(config, QSettings::IniFormat)
        .setValue(QStringLiteral("server/state-folder"), dir.filePath(QStringLiteral("blocked")));
    data::Settings blocked = data::Settings::load(config);
    EXPECT_THROW(blocked.ensureAccessKey(), Error);
    // After a failure the model holds no key, so a caller cannot go on with one that was never
    // stored.
    EXPECT_TRUE(blocked.server.accessKey.isEmpty());
}

namespace {

// The keys docs/settings.md lists in its table, as "section/key".
QStringList documentedKeys()
{
    // The path comes from a macro that must expand to a string literal.
    QFile doc(QStringLiteral(COMANDA_SETTINGS_DOC));
    // No keys when the document cannot be opened; the caller asserts that the list is not empty,
    // or its loop would pass without checking anything.
    if (!doc.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    // Matches rows that begin with the section in brackets and then the key, both in backquotes,
    // so the layout of the document's table matters. The row for [server] and port gives
    // server/port. Only lower-case letters are allowed in a section, so one with a hyphen, such as
    // [screen-tokens], is passed over; it has a test of its own.
    const QRegularExpression row(QStringLiteral("^\\| `\\[([a-z]+)\\]` \\| `([a-z-]+)` \\|"));
    for (const QString &line : QString::fromUtf8(doc.readAll()).split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
            keys << m.captured(1) + QLatin1Char('/') + m.captured(2);
    }
    return keys;
}

} // namespace

// Every key the settings document promises is read into the settings model:
// a file holding only that key, set to a usable value other than its
// default, loads a model other than the defaults'. A key documented but
// read by nothing (or read into nothing) fails here, and so does a key of
// this table that the document does not list.
TEST(SettingsModel, EveryDocumentedKeyChangesTheModel)
{
    const StateDirectory environment({});
    // A newly documented key needs a row here, with a value that is valid and not its default. A
    // default value would load an equal model and look like a key that nothing reads.
    const QMap<QString, QString> values{
        {QStringLiteral("database/path"), QStringLiteral("dbhost:/srv/sales.fdb")},
        {QStringLiteral("database/user"), QStringLiteral("waiter")},
        {QStringLiteral("database/password"), QStringLiteral("secret")},
        {QStringLiteral("database/lock-timeout"), QStringLiteral("9")},
        {QStringLiteral("server/port"), QStringLiteral("2110")},
        {QStringLiteral("server/access-key"), QStringLiteral("a-key-of-the-settings-file")},
        {QStringLiteral("server/state-folder"), QStringLiteral("/var/lib/elsewhere")},
        {QStringLiteral("server/computer-name"), QStringLiteral("CAIXA")},
        {QStringLiteral("server/log-file"), QStringLiteral("/var/log/comanda.log")},
        {QStringLiteral("server/max-connections"), QStringLiteral("64")},
        {QStringLiteral("server/max-unauthenticated"), QStringLiteral("32")},
        {QStringLiteral("server/authentication-timeout"), QStringLiteral("20")},
        {QStringLiteral("server/idle-timeout"), QStringLiteral("30")},
        {QStringLiteral("printing/report-folder"), QStringLiteral("/srv/relatorios")},
        {QStringLiteral("printing/drawer-port"), QStringLiteral("/dev/usb/lp1")},
        {QStringLiteral("printing/code-page"), QStringLiteral("860")},
        {QStringLiteral("printing/kitchen-output"), QStringLiteral("report")},
        {QStringLiteral("printing/tags-in-free-text"), QStringLiteral("true")},
        {QStringLiteral("printing/confirm-printing"), QStringLiteral("false")},
        {QStringLiteral("printing/status-timeout"), QStringLiteral("700")},
        {QStringLiteral("printing/confirm-timeout"), QStringLiteral("20000")},
        {QStringLiteral("printing/backup-printers"), QStringLiteral("TCP:10.0.0.5 > TCP:10.0.0.6")},
        {QStringLiteral("printing/journal"), QStringLiteral("/srv/journal.fdb")},
        {QStringLiteral("printing/slips"), QStringLiteral("false")},
        {QStringLiteral("printing/stale-after"), QStringLiteral("45")},
        {QStringLiteral("screens/port"), QStringLiteral("8300")},
        {QStringLiteral("screens/ack-timeout"), QStringLiteral("5000")},
        {QStringLiteral("screens/warn-after"), QStringLiteral("5")},
        {QStringLiteral("screens/late-after"), QStringLiteral("30")},
        {QStringLiteral("screens/paper-copies"), QStringLiteral("tela:cozinha > TCP:10.0.0.7")},
    };
    const QStringList documented = documentedKeys();
    ASSERT_FALSE(documented.isEmpty()) << "no keys found in " << COMANDA_SETTINGS_DOC;
    // QMap gives its keys in sorted order, so a sorted copy of the document's list is compared. A
    // key listed twice in the document fails as well.
    EXPECT_EQ(QStringList(values.keys()), [&] {
        QStringList sorted = documented;
        sorted.sort();
        return sorted;
    }()) << "the keys of this table and of docs/settings.md differ";

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    // Loaded while the file does not exist, which gives the defaults. The same path is used in the
    // loop because the state folder is derived from it; with another path each model would differ
    // for that reason alone, and an unread key would go unnoticed.
    const data::Settings defaults = data::Settings::load(config);
    for (const QString &key : documented) {
        SCOPED_TRACE(key.toStdString());
        QFile::remove(config);
        {
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Splits at the slash: server/port has it at 6, so the first 6 characters are the
            // section and the text from 7 on is the key.
            const qsizetype slash = key.indexOf(QLatin1Char('/'));
            file.write(QStringLiteral("[%1]\n%2=%3\n").arg(key.left(slash), key.mid(slash + 1), values.value(key)).toUtf8());
        }
        // Relies on the model's equality taking in the field: a key that is read into a field the
        // comparison ignores fails here too.
        EXPECT_FALSE(data::Settings::load(config) == defaults) << "the model holds nothing of " << key.toStdString();
    }
}

// Each key of [screen-tokens] names a screen (any letter case, kept in
// lower case) and holds its token; a token shorter than 16 characters
// stops the start, naming the screen but never the token.
TEST(SettingsModel, ScreenTokensNameTheScreens)
{
    const StateDirectory environment({});
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    // One name has a capital letter, to show that it is looked up in lower case below; the tokens
    // keep their spelling.
    writeFile(config, "[screen-tokens]\nCozinha=token-of-the-kitchen-0123\nbar=token-of-the-bar-456789\n");
    const data::Settings settings = data::Settings::load(config);
    EXPECT_EQ(settings.printing.screens.tokens.size(), 2);
    EXPECT_EQ(settings.printing.screens.tokens.value(QStringLiteral("cozinha")), QStringLiteral("token-of-the-kitchen-0123"));
    EXPECT_EQ(settings.printing.screens.tokens.value(QStringLiteral("bar")), QStringLiteral("token-of-the-bar-456789"));

    // This token has 12 characters, 4 fewer than needed.
    writeFile(config, "[screen-tokens]\ncozinha=short-secret\n");
    try {
        // Tokens are checked on loading, unlike the access key, which is not looked at before
        // ensureAccessKey.
        data::Settings::load(config);
        ADD_FAILURE() << "a short token was taken";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Setting screen-tokens/cozinha must be a token of at least 16 characters"));
        EXPECT_FALSE(e.message().contains(QStringLiteral("short-secret")));
    }
}

// A screen's paper copy names a screen and a printer; anything else stops
// the start.
TEST(SettingsModel, PaperCopiesPairAScreenWithAPrinter)
{
    const StateDirectory environment({});
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    // Two pairs separated by a comma, one with spaces around the arrow and one without, and with
    // the prefix in either case. The colon before the port number belongs to the printer's path.
    writeFile(config, "[screens]\npaper-copies=tela:Cozinha > TCP:10.0.0.7:9100, TELA:bar>/dev/usb/lp0\n");
    const data::Settings settings = data::Settings::load(config);
    EXPECT_EQ(settings.printing.screens.paperCopies.size(), 2);
    // The screens are keyed in upper case with their prefix here, while the tokens are keyed by
    // the bare name in lower case; a lookup from one to the other has to convert. The printer's
    // path is kept as written.
    EXPECT_EQ(settings.printing.screens.paperCopies.value(QStringLiteral("TELA:COZINHA")), QStringLiteral("TCP:10.0.0.7:9100"));
    EXPECT_EQ(settings.printing.screens.paperCopies.value(QStringLiteral("TELA:BAR")), QStringLiteral("/dev/usb/lp0"));

    // In order: a printer where the screen belongs, a screen where the printer belongs, no arrow
    // at all, and an arrow with nothing after it.
    for (const char *value : {"TCP:10.0.0.5 > TCP:10.0.0.7", "tela:cozinha > tela:bar", "tela:cozinha", "tela:cozinha > "}) {
        SCOPED_TRACE(value);
        writeFile(config, QByteArray("[screens]\npaper-copies=") + value + "\n");
        try {
            data::Settings::load(config);
            ADD_FAILURE() << "taken";
        } catch (const Error &e) {
            // The same message for all four, since it describes the expected form and not the
            // particular mistake.
            EXPECT_EQ(e.message(),
                      QStringLiteral("Setting screens/paper-copies must list printer paths as tela:NAME > PRINTER, "
                                     "separated by commas"));
        }
    }
}
