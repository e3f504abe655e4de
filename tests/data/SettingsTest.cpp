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

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// STATE_DIRECTORY set for the life of the object (unset when empty), and
// restored after.
class StateDirectory {
public:
    explicit StateDirectory(const QByteArray &value) : saved_(qgetenv("STATE_DIRECTORY")), had_(qEnvironmentVariableIsSet("STATE_DIRECTORY"))
    {
        if (value.isEmpty())
            qunsetenv("STATE_DIRECTORY");
        else
            qputenv("STATE_DIRECTORY", value);
    }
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
    const struct {
        const char *name;
        QString setting;      // [server] state-folder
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
        QFile::remove(config);
        if (!c.setting.isEmpty())
            QSettings(config, QSettings::IniFormat).setValue(QStringLiteral("server/state-folder"), c.setting);
        const StateDirectory environment(c.environment);
        const data::Settings settings = data::Settings::load(config);
        EXPECT_EQ(settings.stateFolder, QDir::cleanPath(c.expected)) << c.name;
        EXPECT_EQ(settings.accessKeyFile, QDir(c.expected).filePath(QStringLiteral("access-key"))) << c.name;
    }
}

TEST(ServerSettings, AKeyInTheSettingsWinsThenTheKeyFileElseOneIsCreatedThere)
{
    const struct {
        const char *name;
        QString settingsKey;
        QByteArray keyFile;     // content; empty: no key file
        QString expected;       // empty: a new key
    } cases[] = {
        {"a key stored in the settings file before", QStringLiteral("key-in-the-settings-file"), {}, QStringLiteral("key-in-the-settings-file")},
        {"both: the settings file's wins", QStringLiteral("key-in-the-settings-file"), "key-in-the-key-file\n", QStringLiteral("key-in-the-settings-file")},
        {"the key file", {}, "key-in-the-key-file\n", QStringLiteral("key-in-the-key-file")},
        {"neither: created in the key file", {}, {}, {}},
    };
    const StateDirectory environment({});
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("comanda.ini"));
        const QString keyFile = dir.filePath(QStringLiteral("access-key"));
        {
            QSettings ini(config, QSettings::IniFormat);
            ini.setValue(QStringLiteral("server/port"), 2110);
            if (!c.settingsKey.isEmpty())
                ini.setValue(QStringLiteral("server/access-key"), c.settingsKey);
        }
        if (!c.keyFile.isEmpty())
            writeFile(keyFile, c.keyFile);
        const QByteArray settingsBefore = readFile(config);

        data::Settings settings = data::Settings::load(config);
        const bool created = settings.ensureAccessKey();
        EXPECT_EQ(created, c.expected.isEmpty()) << c.name;
        if (created) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(settings.accessKey).hasMatch()) << c.name;
            EXPECT_EQ(readFile(keyFile), settings.accessKey.toLatin1() + '\n') << c.name;
            EXPECT_EQ(QFile::permissions(keyFile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner) << c.name;
            // The next start reads the same key.
            data::Settings again = data::Settings::load(config);
            EXPECT_FALSE(again.ensureAccessKey()) << c.name;
            EXPECT_EQ(again.accessKey, settings.accessKey) << c.name;
        } else {
            EXPECT_EQ(settings.accessKey, c.expected) << c.name;
        }
        EXPECT_EQ(readFile(config), settingsBefore) << c.name << ": the settings file was written";
    }
}

TEST(ServerSettings, AKeyFileThatHoldsNoKeyOrCannotBeMadeStopsTheStart)
{
    const StateDirectory environment({});
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    writeFile(dir.filePath(QStringLiteral("access-key")), "\n");
    data::Settings empty = data::Settings::load(config);
    try {
        empty.ensureAccessKey();
        ADD_FAILURE() << "an empty key file was taken";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The access key file %1 holds no key").arg(dir.filePath(QStringLiteral("access-key"))));
    }

    // A state folder where a file stands in the way of the key file's folder.
    writeFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    QSettings(config, QSettings::IniFormat).setValue(QStringLiteral("server/state-folder"), dir.filePath(QStringLiteral("blocked")));
    data::Settings blocked = data::Settings::load(config);
    EXPECT_THROW(blocked.ensureAccessKey(), Error);
    EXPECT_TRUE(blocked.accessKey.isEmpty());
}
