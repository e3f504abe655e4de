// The server executable as an operator runs it: start, the access key,
// stopping on signals, and a port that is already taken.

#include "RpcClient.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace comanda;

namespace {

using test::freePort;
using test::serverBinary;

// Fills in the server binary for the shared helper. What it reads from standard error while
// waiting ends up in log and can't be read from the process again, so a test that checks the whole
// output joins log with what it reads later.
bool startAndWait(QProcess &process, const QStringList &args, QByteArray &log)
{
    return test::startServerAndWait(process, serverBinary(), args, log);
}

// Returns the path the tests pass to --config. The file lies inside dir, so dir has to outlive the
// server that uses it.
QString writeSettings(const QTemporaryDir &dir, const test::TestDatabase &db, const QString &password)
{
    return test::writeServerSettings(dir.path(), db.path(), password);
}

TEST(ServerProcess, CreatesAPrivateAccessKeyServesAndStopsCleanlyOnSigterm)
{
    // The folder is declared before the process, so it is destroyed after it: ~QProcess kills a
    // server that a failed assertion left running, and only then is the folder removed.
    QTemporaryDir dir;
    test::TestDatabase db;
    const QString config = writeSettings(dir, db, QStringLiteral("s3cret-password"));
    // Picked here and not left to the server, since the client and the last check of this test
    // need the same number.
    const quint16 port = freePort();
    QProcess process;
    // QProcess reads lines and waits for data on its current channel, which is standard output by
    // default; the server's log goes to standard error.
    process.setReadChannel(QProcess::StandardError);
    // A start outside a desktop session, as a service starts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this variable Qt may print a notice of its own to standard error. The check of every
    // log line further down would catch it, as such a notice has no date in front.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    QByteArray startLog;
    ASSERT_TRUE(startAndWait(
        process,
        {QStringLiteral("--config"), config, QStringLiteral("--port"), QString::number(port), QStringLiteral("--headless")},
        startLog));

    // The key is created in the key file of the state folder (the settings
    // file's folder here), owner-only; the settings file is left as it was.
    const QString keyFile = dir.filePath(QStringLiteral("access-key"));
    const QString key = test::storedAccessKey(config);
    EXPECT_EQ(key.size(), 64);
    // On Unix, Qt reports the current user's rights beside the owner's, so a 0600 file also
    // carries ReadUser and WriteUser. Those two are masked out; any group, other or execute bit
    // stays in and fails the comparison.
    EXPECT_EQ(QFile::permissions(keyFile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An absent entry reads as an invalid QVariant, so even an entry with empty text would fail
    // here.
    EXPECT_EQ(QSettings(config, QSettings::IniFormat).value(QStringLiteral("server/access-key")), QVariant());

    client::RpcClient client;
    client.connectTo(QStringLiteral("127.0.0.1"), port);
    // The key comes from the file on disk, so this also shows that the running server accepts
    // exactly what it stored.
    client.authenticate(key);
    EXPECT_EQ(client.call(QStringLiteral("TServerMethods1.ReverseString"), QJsonArray{QStringLiteral("abc")}).toString(),
              QStringLiteral("cba"));

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(15000));
    // A process that SIGTERM kills by its default action counts as CrashExit. NormalExit with code
    // 0 therefore means the server caught the signal and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    // The start lines were already taken out of the process buffer, so both parts are joined;
    // otherwise the checks for secrets would miss the start.
    const QString log = QString::fromUtf8(startLog + process.readAllStandardError());
    EXPECT_TRUE(log.contains(QStringLiteral("listening on"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("connected"))) << log.toStdString();
    EXPECT_FALSE(log.contains(key));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-password")));
    // Nothing but the server's own lines: no notices of the platform layer.
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d ")).match(line).hasMatch()) << line.toStdString();

    // The port is free again.
    QTcpServer again;
    // Listening on all IPv4 addresses fails while any socket still listens on this port.
    EXPECT_TRUE(again.listen(QHostAddress::AnyIPv4, port));
}

// Virtual memory of a process, in bytes.
qint64 virtualMemory(qint64 pid)
{
    // Linux lists the size as a line such as "VmSize:   204800 kB". The result is -1 when the file
    // can't be opened or has no such line, as with a process that has ended but is not yet reaped.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Skipping the 7 characters of "VmSize:" and trimming leaves "204800 kB"; the first word
        // times 1024 gives 209,715,200 bytes.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// A request that needs more memory than the process may take ends that
// session with an error; the process and the other sessions go on.
TEST(ServerProcess, RunningOutOfMemoryEndsOnlyTheSessionThatNeededIt)
{
    QTemporaryDir dir;
    test::TestDatabase db;
    const QString config = writeSettings(dir, db, test::TestDatabase::password());
    const quint16 port = freePort();
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    QByteArray log;
    ASSERT_TRUE(startAndWait(
        process,
        {QStringLiteral("--config"), config, QStringLiteral("--port"), QString::number(port), QStringLiteral("--headless")},
        log));
    const QString key = test::storedAccessKey(config);
    // This session is opened and makes its first call before the limit is set, so what it needs is
    // already allocated when memory becomes scarce.
    client::RpcClient other;
    other.connectTo(QStringLiteral("127.0.0.1"), port);
    other.authenticate(key);
    EXPECT_EQ(other.call(QStringLiteral("TServerMethods1.ReverseString"), QJsonArray{QStringLiteral("abc")}).toString(),
              QStringLiteral("cba"));

    // 48 MiB more address space than the server holds now: a line of 16 MB
    // fits, its parse into 8,000,000 entries does not.
    const rlimit limit{static_cast<rlim_t>(virtualMemory(process.processId()) + 48 * 1024 * 1024), RLIM_INFINITY};
    // Sets the limit on the running server from outside. Only the soft limit is lowered;
    // allocations that would take the address space past it fail from now on. Without the limit
    // the test would prove nothing, hence the assertion.
    ASSERT_EQ(::prlimit(static_cast<pid_t>(process.processId()), RLIMIT_AS, &limit, nullptr), 0);
    QByteArray batch(1, '[');
    // One bracket, the first "1", 7,999,999 times ",1" and the closing "]\n" make 16,000,002
    // bytes, so the text grows without being reallocated.
    batch.reserve(16'000'003);
    for (int i = 0; i < 8'000'000; ++i)
        batch += i > 0 ? ",1" : "1";
    batch += "]\n";
    client::RpcClient greedy;
    greedy.connectTo(QStringLiteral("127.0.0.1"), port);
    // Authenticates first, so that the answer below is about memory and not about access.
    greedy.authenticate(key);
    // A single error object comes back, not an array with an answer per entry. If no object
    // arrived, the message would be empty and the comparison would fail.
    const QJsonObject answer = QJsonDocument::fromJson(greedy.sendRaw(batch, 60000)).object();
    EXPECT_EQ(answer.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString(),
              QStringLiteral("Internal error: out of memory"));
    EXPECT_THROW(greedy.readLine(5000), client::RpcError);

    EXPECT_EQ(process.state(), QProcess::Running);
    // The older session still gets its answer from the same process, with the limit still in
    // force.
    EXPECT_EQ(other.call(QStringLiteral("TServerMethods1.ReverseString"), QJsonArray{QStringLiteral("xyz")}).toString(),
              QStringLiteral("zyx"));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    // The limit is never lifted, so the orderly stop has to work under it too.
    ASSERT_TRUE(process.waitForFinished(15000));
    log += process.readAllStandardError();
    EXPECT_TRUE(log.contains("out of memory while serving a request, connection closed")) << log.toStdString();
}

TEST(ServerProcess, ASecondServerOnATakenPortEndsWithExitCodeOne)
{
    test::TestDatabase db;
    // This server runs inside the test process and holds its port for the whole test; only the
    // second one is the real executable.
    test::TestServer first(test::moduleConfigFor(db.path()));
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    // The temporary QSettings writes the file when it is destroyed at the end of this statement,
    // before the second server starts and reads it.
    QSettings(config, QSettings::IniFormat).setValue(QStringLiteral("database/path"), db.path());

    QProcess second;
    second.start(serverBinary(),
                 {QStringLiteral("--config"), config, QStringLiteral("--port"), QString::number(first.port()),
                  QStringLiteral("--headless")});
    // No wait for a listening line here, since the server is expected to end before it gets that
    // far.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QString::number(first.port())));
}

// --info tells an installer the port, where the key is or will be, the
// state folder and the database, without creating the key or showing a
// secret.
TEST(ServerProcess, InfoSaysWhereEverythingIsAndCreatesNothing)
{
    // Two separate folders, so that a key file made beside the settings instead of in the state
    // folder would be noticed.
    QTemporaryDir dir, state;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    const QString keyFile = state.filePath(QStringLiteral("access-key"));
    // Each case gives the settings to write, whether a key file exists beforehand, and texts the
    // output must contain. The space after a port number keeps 2345 from matching 23450. Settings
    // left out show the defaults: port 211 in the second case, the settings file's folder as state
    // folder in the third.
    const struct {
        const char *name;
        QMap<QString, QVariant> settings;
        bool keyFileExists;
        QStringList lines;
    } cases[] = {
        {"a fresh installation",
         {{QStringLiteral("server/port"), 2345}, {QStringLiteral("server/state-folder"), state.path()}},
         false,
         {QStringLiteral("Port:         2345 "),
          QStringLiteral("Access key:   %1, created at the server's first start").arg(keyFile),
          QStringLiteral("State folder: %1").arg(state.path()),
          QStringLiteral("Database:     /var/lib/comanda-server/VELTRONA.FDB (none named in the settings: "),
          QStringLiteral("Next steps, in %1:").arg(config)}},
        {"a key file made",
         {{QStringLiteral("server/state-folder"), state.path()},
          {QStringLiteral("database/path"), QStringLiteral("dbhost:/data/v.fdb")},
          {QStringLiteral("database/password"), QStringLiteral("s3cret-password")}},
         true,
         {QStringLiteral("Port:         211 "),
          QStringLiteral("Access key:   %1 (readable by the server's account only)").arg(keyFile),
          QStringLiteral("Database:     dbhost:/data/v.fdb\n")}},
        {"a key in the settings file",
         {{QStringLiteral("server/access-key"), QStringLiteral("a-key-of-an-older-installation")}},
         false,
         {QStringLiteral("Access key:   [server] access-key in %1").arg(config),
          QStringLiteral("State folder: %1").arg(dir.path())}},
    };
    for (const auto &c : cases) {
        // The cases share both folders, so what the previous one left is removed first.
        QFile::remove(config);
        QFile::remove(keyFile);
        {
            // The inner block ends the life of ini, which writes the file before the server is
            // started to read it.
            QSettings ini(config, QSettings::IniFormat);
            for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
                ini.setValue(it.key(), it.value());
        }
        if (c.keyFileExists) {
            QFile file(keyFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("a-key-in-the-key-file\n");
        }
        QProcess info;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A service manager sets this variable for its services; a value inherited from there must
        // not decide the state folder in place of the settings.
        environment.remove(QStringLiteral("STATE_DIRECTORY"));
        info.setProcessEnvironment(environment);
        info.start(serverBinary(), {QStringLiteral("--config"), config, QStringLiteral("--info")});
        ASSERT_TRUE(info.waitForFinished(30000)) << c.name;
        EXPECT_EQ(info.exitCode(), 0) << c.name;
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        for (const QString &line : c.lines)
            EXPECT_TRUE(out.contains(line)) << c.name << ": no \"" << line.toStdString() << "\" in\n" << out.toStdString();
        // All three secrets are looked for in every case, whichever of them that case uses.
        for (const char *secret : {"s3cret-password", "a-key-in-the-key-file", "a-key-of-an-older-installation"})
            EXPECT_FALSE(out.contains(QLatin1String(secret))) << c.name;
        // Works both ways: no key file appears where there was none, and an existing one is still
        // there.
        EXPECT_EQ(QFile::exists(keyFile), c.keyFileExists) << c.name;
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("access-key")))) << c.name;
    }
}

} // namespace
