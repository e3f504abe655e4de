/*
 * Runs a Firebird server in a temporary root folder and executes SQL on it for tests. The
 * constructor picks a port, writes the configuration, creates the security database and starts the
 * process, in that order because each step uses what the earlier ones made. environment() directs
 * both isql and the server to the folder. The port and the folder outlive stop() and kill(), so
 * start() brings the server back at the same address with the same user. Setup and start failures
 * are thrown as std::runtime_error.
 */
#include "support/FirebirdServer.h"

#include "support/FreePort.h"

#include "data/DatabaseConnection.h"
#include "data/Query.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

namespace comanda::test {

namespace {

// Applies to each wait separately: for isql, for the process to start, and then for the port to
// answer.
constexpr int StartTimeoutMs = 20000;
// The server ends on SIGTERM only once its attachments are gone; after this
// wait it is killed, as a crashed server would end.
constexpr int TerminateWaitMs = 3000;
// Bounds the wait after a kill, in stop() as well as in kill().
constexpr int StopTimeoutMs = 20000;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Tests only that a TCP connection is accepted; nothing is sent, and the socket closes on return.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// A write that takes fewer bytes than given counts as a failure too.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

// When a step throws, the destructor does not run, but the members already built are destroyed,
// which removes the folder.
FirebirdServer::FirebirdServer()
{
    if (!directory_.isValid())
        fail(QStringLiteral("cannot create a temporary directory: %1").arg(directory_.errorString()));
    port_ = freePort();
    writeConfiguration();
    createSecurityDatabase();
    start();
}

FirebirdServer::~FirebirdServer()
{
    stop();
}

QString FirebirdServer::address(const QString &databasePath) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(databasePath);
}

QString FirebirdServer::user()
{
    return QStringLiteral("SYSDBA");
}

QString FirebirdServer::password()
{
    return QStringLiteral("srvtest");
}

void FirebirdServer::writeConfiguration()
{
    // The server's root folder: the installed messages, character sets,
    // plugins and libraries, with a configuration of its own.
    const QDir installed(QStringLiteral(COMANDA_FIREBIRD_ROOT));
    for (const char *entry : {"firebird.msg", "plugins", "lib", "plugins.conf"}) {
        const QString name = QLatin1String(entry);
        if (!QFile::link(installed.filePath(name), directory_.filePath(name)))
            fail(QStringLiteral("cannot link %1 into %2").arg(installed.filePath(name), directory_.path()));
    }
    // The character sets' module and its configuration are looked up in a
    // real folder of the root: a linked one leaves every character set but
    // the built-in ones undefined.
    QDir root(directory_.path());
    // environment() names this folder as the place for lock files.
    root.mkdir(QStringLiteral("lock"));
    root.mkdir(QStringLiteral("intl"));
    const QDir intl(installed.filePath(QStringLiteral("intl")));
    for (const QString &name : intl.entryList(QDir::Files)) {
        if (!QFile::copy(intl.filePath(name), root.filePath(QStringLiteral("intl/") + name)))
            fail(QStringLiteral("cannot copy %1 into %2").arg(intl.filePath(name), root.path()));
    }
    // The port fills both places marked %1. As part of IpcName it gives servers on different ports
    // different names, and the bind address keeps the server on the loopback interface.
    writeFile(directory_.filePath(QStringLiteral("firebird.conf")),
              QStringLiteral("RemoteServicePort = %1\n"
                             "RemoteBindAddress = 127.0.0.1\n"
                             "SecurityDatabase = %2\n"
                             "IpcName = comanda_test_%1\n")
                  .arg(port_)
                  .arg(directory_.filePath(QStringLiteral("security3.fdb")))
                  .toUtf8());
    // An empty file defines no aliases, so databases are addressed by their full paths.
    writeFile(directory_.filePath(QStringLiteral("databases.conf")), QByteArray());
}

QProcessEnvironment FirebirdServer::environment() const
{
    // Starts from the inherited variables, so that PATH and the like still work, and replaces any
    // Firebird settings among them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"), directory_.path());
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), directory_.filePath(QStringLiteral("lock")));
    environment.insert(QStringLiteral("FIREBIRD_TMP"), directory_.path());
    return environment;
}

void FirebirdServer::createSecurityDatabase()
{
    // Made by the embedded engine under the private configuration, which
    // names this file as its own security database.
    const QString script = QStringLiteral("CREATE DATABASE '%1';\n"
                                          "CREATE USER %2 PASSWORD '%3' USING PLUGIN Srp;\n"
                                          "COMMIT;\n")
                               .arg(directory_.filePath(QStringLiteral("security3.fdb")), user(), password());
    QProcess isql;
    isql.setProcessEnvironment(environment());
    // With -b isql stops at the first error and reports it in its exit code, which is checked
    // below; otherwise it would carry on with the rest of the script.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), user(), QStringLiteral("-b")});
    isql.write(script.toUtf8());
    // The end of input is what makes isql finish; with the channel open it would wait for more
    // until the timeout.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(StartTimeoutMs) || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        fail(QStringLiteral("cannot create the security database: %1 %2")
                 .arg(isql.errorString(), QString::fromLocal8Bit(isql.readAllStandardError())));
}

void FirebirdServer::start()
{
    // Calling this on a running server changes nothing.
    if (process_.state() != QProcess::NotRunning)
        return;
    process_.setProcessEnvironment(environment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(COMANDA_FIREBIRD_SERVER), {});
    if (!process_.waitForStarted(StartTimeoutMs))
        fail(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(COMANDA_FIREBIRD_SERVER), process_.errorString()));
    // A started process is not yet a listening one, so the port is tried every 50 ms until it
    // accepts. Callers can connect as soon as this returns.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!accepts(port_)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            fail(QStringLiteral("the Firebird server did not listen on port %1").arg(port_));
        QThread::msleep(50);
    }
}

void FirebirdServer::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    // The wait also lets process_ notice the end. start() returns early while the state is
    // anything but NotRunning, so without it a restart right after a kill would do nothing.
    process_.waitForFinished(StopTimeoutMs);
}

void FirebirdServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // A test that still holds an attachment makes this last the full three seconds and end in a
    // kill, so close connections first where an orderly end matters.
    if (!process_.waitForFinished(TerminateWaitMs)) {
        process_.kill();
        process_.waitForFinished(StopTimeoutMs);
    }
}

QVariant FirebirdServer::run(const QString &databasePath, const QString &sql, const QList<QVariant> &values) const
{
    // Each call opens its own connection, which closes on return; the query is declared after it
    // and is therefore destroyed first.
    data::DatabaseConnection connection({address(databasePath), user(), password()});
    data::Query query(connection, sql);
    // Parameter names count from 1: values.at(0) is bound to p1.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.setParam(QStringLiteral("p%1").arg(i + 1), values.at(i));
    if (!query.returnsRows()) {
        query.execute();
        return {};
    }
    query.open();
    // An invalid QVariant stands for no row, just as it does for a statement that returns none.
    return query.next() ? query.field(0) : QVariant();
}

} // namespace comanda::test
