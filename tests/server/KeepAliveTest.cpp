// A tablet that vanishes from the network (out of the Wi-Fi's reach, its
// battery gone) sends nothing more, not even a reset: the server notices it
// by TCP keep-alive and ends its session. The tablet is played by a socket
// in a network namespace of the test's own, joined to this one by a virtual
// cable the test then unplugs.

#include "support/TestDatabase.h"
#include "server/SessionThreadPool.h"
#include "support/TestServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace comanda;

namespace {

bool run(const QStringList &command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A network namespace with one end of a virtual cable; the other end, in
// this process's namespace, is `hostAddress`.
class CabledNamespace {
public:
    CabledNamespace()
    {
        const QString ip = QStringLiteral("ip");
        ready_ = run({ip, QStringLiteral("netns"), QStringLiteral("add"), name_})
            && run({ip, QStringLiteral("link"), QStringLiteral("add"), hostEnd_, QStringLiteral("type"), QStringLiteral("veth"),
                    QStringLiteral("peer"), QStringLiteral("name"), tabletEnd_, QStringLiteral("netns"), name_})
            && run({ip, QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.251.%1.1/30").arg(subnet_),
                    QStringLiteral("dev"), hostEnd_})
            && run({ip, QStringLiteral("link"), QStringLiteral("set"), hostEnd_, QStringLiteral("up")})
            && run({ip, QStringLiteral("-n"), name_, QStringLiteral("addr"), QStringLiteral("add"),
                    QStringLiteral("10.251.%1.2/30").arg(subnet_), QStringLiteral("dev"), tabletEnd_})
            && run({ip, QStringLiteral("-n"), name_, QStringLiteral("link"), QStringLiteral("set"), tabletEnd_,
                    QStringLiteral("up")});
    }
    ~CabledNamespace()
    {
        run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("del"), hostEnd_});
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), name_});
    }
    bool ready() const { return ready_; }
    quint32 hostAddress() const { return (10u << 24) | (251u << 16) | (quint32(subnet_) << 8) | 1u; }

    // A TCP connection from inside the namespace to `port` on the host's end.
    int connectFromInside(quint16 port) const
    {
        int fd = -1;
        std::thread inside([&] {
            const int ns = ::open(QStringLiteral("/run/netns/%1").arg(name_).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                return;
            ::close(ns);
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in peer{};
            peer.sin_family = AF_INET;
            peer.sin_port = htons(port);
            peer.sin_addr.s_addr = htonl(hostAddress());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
                ::close(fd);
                fd = -1;
            }
        });
        inside.join();
        return fd;
    }

    // Unplugs the cable on the host's side: nothing the tablet's end would
    // answer reaches the server any more.
    bool unplug() const
    {
        return run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), hostEnd_, QStringLiteral("down")});
    }

private:
    int subnet_ = static_cast<int>(::getpid() % 250);
    QString name_ = QStringLiteral("comanda-ka-%1").arg(::getpid());
    QString hostEnd_ = QStringLiteral("cka-h%1").arg(::getpid());
    QString tabletEnd_ = QStringLiteral("cka-t%1").arg(::getpid());
    bool ready_ = false;
};

// Sends one line and reads the answer's first bytes.
QByteArray exchange(int fd, const QByteArray &line)
{
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return {};
    char buffer[512];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? QByteArray(buffer, got) : QByteArray();
}

template <typename Condition>
bool within(int ms, Condition condition)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QThread::msleep(50);
    return condition();
}

TEST(SessionKeepAlive, AHealthyIdleTabletStaysAndAVanishedOneIsNoticed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a network namespace needs root";
    CabledNamespace network;
    ASSERT_TRUE(network.ready()) << "ip could not make the test's network namespace";

    test::TestDatabase db;
    server::ServerOptions options;
    options.module = test::moduleConfigFor(db.path());
    options.accessKey = test::TestServer::AccessKey;
    // Noticed within 1 + 1 * 2 seconds of silence.
    options.connections.keepAliveIdleS = 1;
    options.connections.keepAliveIntervalS = 1;
    options.connections.keepAliveCount = 2;
    server::ServerThread server(options);
    const auto sessions = [&] { return server.container().pool().busyCount(); };

    const int tablet = network.connectFromInside(server.port());
    ASSERT_GE(tablet, 0);
    EXPECT_TRUE(exchange(tablet,
                         R"({"jsonrpc":"2.0","id":1,"method":"Session.Authenticate","params":["test-access-key"]})"
                         "\n")
                    .contains("\"result\":true"));
    // Idle far past the keep-alive time: the tablet's end answers the probes.
    QThread::msleep(5000);
    EXPECT_EQ(sessions(), 1);

    ASSERT_TRUE(network.unplug());
    EXPECT_TRUE(within(15000, [&] { return sessions() == 0; }));
    ::close(tablet);
}

} // namespace
