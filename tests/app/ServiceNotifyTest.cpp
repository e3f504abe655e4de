// The server program under a service manager that listens on NOTIFY_SOCKET,
// as systemd does for a unit of Type=notify: READY=1 once the port takes
// connections, STATUS= lines that follow the sessions, WATCHDOG=1 again and
// again while WATCHDOG_USEC is set, STOPPING=1 at SIGTERM; and without a
// service manager nothing changes.

#include "RpcClient.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace comanda;

namespace {

// A unix datagram socket bound in a folder of its own: the service
// manager's end of NOTIFY_SOCKET.
class NotifySocket {
public:
    NotifySocket()
    {
        path_ = dir_.filePath(QStringLiteral("notify")).toUtf8();
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }
    QString path() const { return QString::fromUtf8(path_); }

    // The next message, or nothing within `timeoutMs`.
    std::optional<QByteArray> next(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(buffer, int(n)));
    }

    // Waits until a message holds `text`; the messages read meanwhile are
    // counted by `seen` when given.
    std::optional<QByteArray> waitFor(const QByteArray &text, int timeoutMs, QByteArrayList *seen = nullptr)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const std::optional<QByteArray> message = next(int(std::max<qint64>(1, deadline.remainingTime())));
            if (!message)
                break;
            if (seen)
                *seen << *message;
            if (message->contains(text))
                return message;
        }
        return std::nullopt;
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
    int fd_ = -1;
    bool bound_ = false;
};

class ServiceNotify : public ::testing::Test {
protected:
    void start(const QProcessEnvironment &environment)
    {
        config_ = test::writeServerSettings(dir_.path(), db_.path(), test::TestDatabase::password());
        port_ = test::freePort();
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(test::serverBinary(),
                      {QStringLiteral("--config"), config_, QStringLiteral("--port"), QString::number(port_),
                       QStringLiteral("--headless")});
        ASSERT_TRUE(server_.waitForStarted(10000));
    }
    void TearDown() override
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }
    QString echo(const QString &text)
    {
        client::RpcClient tablet;
        tablet.connectTo(QStringLiteral("127.0.0.1"), port_);
        tablet.authenticate(test::storedAccessKey(config_));
        return tablet.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{text}).toString();
    }
    int stop()
    {
        ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
        return server_.waitForFinished(15000) && server_.exitStatus() == QProcess::NormalExit ? server_.exitCode() : -1;
    }

    QTemporaryDir dir_;
    test::TestDatabase db_;
    QString config_;
    quint16 port_ = 0;
    QProcess server_;
};

QProcessEnvironment environmentWith(const QMap<QString, QString> &set, const QStringList &unset = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         unset + QStringList{QStringLiteral("NOTIFY_SOCKET"), QStringLiteral("WATCHDOG_USEC"), QStringLiteral("WATCHDOG_PID")})
        environment.remove(name);
    for (auto it = set.begin(); it != set.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

} // namespace

TEST_F(ServiceNotify, ReadyOnceListeningThenStatusAndWatchdogUntilStopping)
{
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    start(environmentWith(
        {{QStringLiteral("NOTIFY_SOCKET"), manager.path()}, {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000")}}));

    const std::optional<QByteArray> ready = manager.waitFor("READY=1", 60000);
    ASSERT_TRUE(ready) << "no READY=1";
    // The port takes connections by the time READY=1 is sent.
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
    EXPECT_TRUE(probe.waitForConnected(1000)) << probe.errorString().toStdString();
    probe.abort();
    EXPECT_TRUE(ready->contains(QByteArray("\nSTATUS=listening on 0.0.0.0:") + QByteArray::number(port_))) << ready->constData();
    EXPECT_TRUE(ready->contains("; 0 sessions; no printer failing")) << ready->constData();

    // Keep-alives at half of WATCHDOG_USEC: about 10 in 2 seconds.
    QByteArrayList seen;
    QDeadlineTimer twoSeconds(2000);
    while (!twoSeconds.hasExpired()) {
        if (const auto message = manager.next(int(std::max<qint64>(1, twoSeconds.remainingTime()))))
            seen << *message;
    }
    EXPECT_GE(seen.count("WATCHDOG=1"), 6) << seen.join('|').constData();
    EXPECT_LE(seen.count("WATCHDOG=1"), 12) << seen.join('|').constData();

    // A tablet connected: the status says so within the next look.
    client::RpcClient tablet;
    tablet.connectTo(QStringLiteral("127.0.0.1"), port_);
    tablet.authenticate(test::storedAccessKey(config_));
    seen.clear();
    const auto status = manager.waitFor("; 1 session;", 15000, &seen);
    EXPECT_TRUE(status && status->startsWith("STATUS=listening on ")) << seen.join('|').constData();
    EXPECT_GE(seen.count("WATCHDOG=1"), 1) << "keep-alives go on";

    ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
    EXPECT_TRUE(manager.waitFor("STOPPING=1", 15000));
    ASSERT_TRUE(server_.waitForFinished(15000));
    EXPECT_EQ(server_.exitCode(), 0);
}

// Outside a service manager, or with a manager that went away, the server
// serves as ever.
TEST_F(ServiceNotify, WithoutAServiceManagerNothingChanges)
{
    const struct {
        const char *name;
        QMap<QString, QString> environment;
    } cases[] = {
        {"no NOTIFY_SOCKET", {}},
        {"a watchdog asked for, but no NOTIFY_SOCKET", {{QStringLiteral("WATCHDOG_USEC"), QStringLiteral("100000")}}},
        {"a NOTIFY_SOCKET nobody listens on",
         {{QStringLiteral("NOTIFY_SOCKET"), QStringLiteral("/nonexistent/notify")},
          {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("100000")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start(environmentWith(c.environment));
        // The server's log goes to the test's own; the port is polled.
        QDeadlineTimer deadline(60000);
        bool listening = false;
        while (!listening && !deadline.hasExpired() && server_.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            listening = probe.waitForConnected(200);
            if (!listening)
                QThread::msleep(100);
        }
        ASSERT_TRUE(listening);
        QThread::msleep(500); // several watchdog periods
        EXPECT_EQ(echo(QStringLiteral("olá")), QStringLiteral("olá"));
        EXPECT_EQ(stop(), 0);
        QFile::remove(dir_.filePath(QStringLiteral("access-key")));
    }
}
