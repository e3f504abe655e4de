// What an untrusted device on the restaurant's network can do to the server
// before it knows the key, against the server program itself under low
// limits: floods of connections, giant lines, silence, drips and wrong keys;
// and what the server holds for each connection it serves.

#include "RpcClient.h"
#include "server/JsonRpc.h"
#include "support/RawClient.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace comanda;
using test::RawClient;

namespace {

constexpr const char *Key = "a-strong-access-key-for-tests";
const QString Reverse = QStringLiteral("TServerMethods1.ReverseString");

QByteArray requestLine(const QString &method, const QJsonArray &params, int id = 1)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("method"), method},
                                     {QStringLiteral("params"), params}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

QByteArray authenticateLine(const QString &key, int id = 1)
{
    return requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{key}, id);
}

QJsonObject errorOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String("error")).toObject();
}

// This test process may hold as many sockets as its hard limit allows.
void raiseOwnOpenFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The server program on a test database, under the limits given to prlimit.
class ServerUnderLimits : public ::testing::Test {
protected:
    void start(const QMap<QString, QVariant> &settings, const QStringList &limits = {})
    {
        QMap<QString, QVariant> all = settings;
        all.insert(QStringLiteral("server/access-key"), QLatin1String(Key));
        all.insert(QStringLiteral("server/port"), port_);
        const QString config = test::writeServerSettings(dir_.path(), db_.path(), test::TestDatabase::password(), all);
        const QStringList server{test::serverBinary(), QStringLiteral("--config"), config, QStringLiteral("--headless")};
        ASSERT_TRUE(test::startServerAndWait(process_, QStringLiteral("prlimit"),
                                             limits + QStringList{QStringLiteral("--")} + server, log_))
            << log_.toStdString();
    }

    void TearDown() override
    {
        if (process_.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
            process_.waitForFinished(15000);
        }
    }

    quint16 port() const { return port_; }
    bool running() const { return process_.state() == QProcess::Running; }

    // What the server has logged so far.
    const QByteArray &log()
    {
        process_.waitForReadyRead(50);
        log_ += process_.readAllStandardError();
        return log_;
    }

    // Stops the server (SIGTERM) and returns its whole log.
    const QByteArray &stopAndLog()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        process_.waitForFinished(15000);
        log_ += process_.readAllStandardError();
        return log_;
    }

    // A field of the server's /proc status: "Threads", or a size in KiB ("VmRSS", "VmHWM").
    long status(const QByteArray &field) const
    {
        QFile file(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
        }
        return -1;
    }

    long descriptors() const
    {
        return static_cast<long>(QDir(QStringLiteral("/proc/%1/fd").arg(process_.processId()))
                                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                     .size());
    }

    // A tablet that authenticates, trying again while the server answers
    // that it is busy; `tries` counts the connections it took.
    std::unique_ptr<client::RpcClient> tablet(int *tries = nullptr)
    {
        for (int attempt = 1; attempt <= 200; ++attempt) {
            auto client = std::make_unique<client::RpcClient>();
            try {
                client->connectTo(QStringLiteral("127.0.0.1"), port_);
                client->authenticate(QLatin1String(Key));
                if (tries)
                    *tries = attempt;
                return client;
            } catch (const client::RpcError &e) {
                if (e.code != server::rpc::ServerBusy && e.code != 0)
                    throw;
            }
            QThread::msleep(10);
        }
        throw client::RpcError(0, QStringLiteral("no tablet got in after 200 connections"));
    }

    test::TestDatabase db_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray log_;
    quint16 port_ = test::freePort();
};

// A flood of idle connections from one device fills the server's room for
// unauthenticated connections, and then its room for connections: the
// excess is refused with an error line, the server lives, and a real tablet
// is served throughout and after.
TEST_F(ServerUnderLimits, AFloodPastTheOpenFileLimitIsRefusedWhileTabletsAreServed)
{
    raiseOwnOpenFileLimit();
    start({}, {QStringLiteral("--nofile=256:256"), QStringLiteral("--as=%1").arg(3LL << 30)});
    ASSERT_TRUE(log().contains("leaves room for 25 connections at once, not the 512 of the settings")) << log_.toStdString();

    std::atomic<bool> flooding{true};
    std::atomic<int> flooded{0};
    std::vector<std::unique_ptr<RawClient>> flood; // the flooder's until it is joined
    std::thread flooder([&] {
        for (; flooding && flooded < 3000; ++flooded)
            flood.push_back(std::make_unique<RawClient>(port()));
    });
    int mostTries = 0;
    for (int round = 0; round < 10 && flooded < 3000; ++round) {
        int tries = 0;
        auto client = tablet(&tries);
        mostTries = std::max(mostTries, tries);
        EXPECT_EQ(client->call(Reverse, QJsonArray{QStringLiteral("abc")}).toString(), QStringLiteral("cba"));
    }
    flooding = false;
    flooder.join();
    std::cout << "flood of " << flood.size() << " connections; a tablet needed at most " << mostTries << " connections\n";

    int open = 0;
    for (const auto &socket : flood) {
        const QByteArray received = socket->receiveUntilClosed(socket.get() == flood.back().get() ? 2000 : 50);
        if (!socket->closed()) {
            ++open;
            continue;
        }
        SCOPED_TRACE(received.toStdString());
        EXPECT_EQ(errorOf(received).value(QLatin1String("code")).toInt(), server::rpc::ServerBusy);
    }
    EXPECT_LE(open, 25);
    EXPECT_GT(flood.size() - open, 0u);
    EXPECT_TRUE(running());
    EXPECT_LT(status("Threads"), 25 + 10 + 30); // sessions, idle workers, the engine's and Qt's own
    EXPECT_EQ(tablet()->call(Reverse, QJsonArray{QStringLiteral("after")}).toString(), QStringLiteral("retfa"));
    EXPECT_TRUE(log().contains("connections refused: 1 since")) << log_.toStdString();
}

// An open-file limit lowered while the server runs (by an operator's
// prlimit): new connections are refused for want of descriptors, the
// server goes on, and serves again once the limit is raised.
TEST_F(ServerUnderLimits, AnOpenFileLimitLoweredWhileRunningRefusesConnectionsUntilItIsRaised)
{
    start({});
    const pid_t pid = static_cast<pid_t>(process_.processId());
    rlimit before{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    const rlimit lowered{static_cast<rlim_t>(descriptors() + 8), before.rlim_max};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        RawClient client(port());
        client.send(authenticateLine(QLatin1String(Key)), 0, 1000);
        const QByteArray answer = client.receiveUntilClosed(5000);
        EXPECT_EQ(errorOf(answer).value(QLatin1String("message")).toString(),
                  QStringLiteral("Server busy: no resources for another connection"));
    }
    EXPECT_TRUE(running());
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
    EXPECT_EQ(tablet()->call(Reverse, QJsonArray{QStringLiteral("back")}).toString(), QStringLiteral("kcab"));
}

// Lines before authentication end at 64 KiB however much a client sends;
// fifty clients sending 16 MiB each grow the server by a bounded amount.
TEST_F(ServerUnderLimits, UnauthenticatedGiantLinesAreCutAt64KiBInBoundedMemory)
{
    start({});
    const long before = status("VmHWM");
    const QByteArray giant = '{' + QByteArray(16 * 1024 * 1024, ' ');
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<qsizetype> sent(50, 0);
    for (int i = 0; i < 50; ++i)
        clients.push_back(std::make_unique<RawClient>(port()));
    // Round robin until the server has stopped taking from every client.
    QDeadlineTimer deadline(30000);
    bool anyTaken = true;
    while (anyTaken && !deadline.hasExpired()) {
        anyTaken = false;
        for (int i = 0; i < 50; ++i) {
            const qsizetype taken = clients[i]->send(giant, sent[i], 5);
            sent[i] += taken;
            anyTaken = anyTaken || taken > 0;
        }
    }
    const long grown = status("VmHWM") - before;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const QByteArray received = clients[i]->receiveUntilClosed(10000);
        EXPECT_TRUE(clients[i]->closed());
        EXPECT_EQ(errorOf(received).value(QLatin1String("code")).toInt(), server::rpc::InvalidRequest);
        EXPECT_EQ(errorOf(received).value(QLatin1String("message")).toString(),
                  QStringLiteral("Invalid request: a line may hold at most 64 KiB before authentication"));
        EXPECT_LT(sent[i], giant.size());
    }
    std::cout << "50 unauthenticated 16 MiB lines grew the server's peak memory by " << grown << " KiB\n";
    EXPECT_LT(grown, 64 * 1024);
    EXPECT_EQ(tablet()->call(Reverse, QJsonArray{QStringLiteral("ok")}).toString(), QStringLiteral("ko"));
    // A strong key: nothing to warn of.
    EXPECT_EQ(tablet()->call(QStringLiteral("Server.Status")).toObject().value(QLatin1String("warnings")).toArray(),
              QJsonArray());
    EXPECT_FALSE(log().contains("weak")) << log_.toStdString();
}

// A connection that does not authenticate within the deadline is closed,
// whether it is silent or sends a byte at a time; one that authenticated
// stays as long as it likes.
TEST_F(ServerUnderLimits, SilentAndDrippingConnectionsAreClosedAtTheDeadline)
{
    start({{QStringLiteral("server/authentication-timeout"), 2}});
    auto authenticated = tablet();
    RawClient silent(port());
    RawClient dripping(port());
    const QByteArray request = authenticateLine(QLatin1String(Key));
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < request.size() - 1 && !dripping.closed(); ++i) {
        dripping.send(request.mid(i, 1), 0, 100);
        dripping.receive(200);
    }
    const qint64 drippingClosedMs = clock.elapsed();
    const QByteArray silentReceived = silent.receiveUntilClosed(5000);
    EXPECT_TRUE(silent.closed());
    EXPECT_TRUE(dripping.closed());
    EXPECT_GE(drippingClosedMs, 1500);
    EXPECT_EQ(errorOf(silentReceived).value(QLatin1String("code")).toInt(), server::rpc::NotAuthenticated);
    EXPECT_EQ(errorOf(silentReceived).value(QLatin1String("message")).toString(),
              QStringLiteral("Not authenticated within 2 s: connection closed"));
    EXPECT_EQ(authenticated->call(Reverse, QJsonArray{QStringLiteral("still")}).toString(), QStringLiteral("llits"));
}

// Wrong keys: a connection is closed at its third; the address then waits
// a growing pause before its next attempt is read, until a right key; the
// log counts the attempts instead of writing a line each.
TEST_F(ServerUnderLimits, WrongKeysCloseTheConnectionPauseTheAddressAndAreCountedInTheLog)
{
    start({{QStringLiteral("server/authentication-timeout"), 30}});
    const QByteArray wrong = authenticateLine(QStringLiteral("wrong-key"));
    RawClient first(port());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        first.send(wrong, 0, 1000);
        const QByteArray answer = first.receive(2000);
        EXPECT_EQ(errorOf(answer.split('\n').first()).value(QLatin1String("code")).toInt(), server::rpc::AccessDenied);
    }
    first.receiveUntilClosed(2000);
    EXPECT_TRUE(first.closed());

    // The fourth wrong key of the address waits 1 s; the right key after it 2 s.
    struct Attempt {
        QByteArray line;
        int leastWaitMs;
        bool accepted;
    } attempts[] = {
        {wrong, 900, false}, {authenticateLine(QLatin1String(Key)), 1900, true}, {authenticateLine(QLatin1String(Key)), 0, true}};
    for (const Attempt &attempt : attempts) {
        RawClient client(port());
        QElapsedTimer clock;
        clock.start();
        client.send(attempt.line, 0, 1000);
        const QByteArray answer = client.receive(10000);
        EXPECT_GE(clock.elapsed(), attempt.leastWaitMs);
        EXPECT_EQ(QJsonDocument::fromJson(answer).object().value(QLatin1String("result")).toBool(), attempt.accepted)
            << answer.toStdString();
    }
    const QByteArray &whole = stopAndLog();
    EXPECT_EQ(whole.count("authentication refused for 127.0.0.1"), 2) << whole.toStdString();
    EXPECT_TRUE(whole.contains("authentication refused for 127.0.0.1: 1 wrong key since")) << whole.toStdString();
    EXPECT_TRUE(whole.contains("authentication refused for 127.0.0.1: 3 wrong keys since")) << whole.toStdString();
}

// The most sessions the settings allow, authenticated and idle, then each
// with its module and database connection: what each costs, and the next
// connection refused until one leaves.
TEST_F(ServerUnderLimits, TheMostSessionsAreHeldAtAMeasuredCostAndTheNextIsRefused)
{
    raiseOwnOpenFileLimit();
    constexpr int Most = 100;
    start({{QStringLiteral("server/max-connections"), Most}});
    const long threadsBefore = status("Threads");
    const long memoryBefore = status("VmRSS");
    const long descriptorsBefore = descriptors();
    std::vector<std::unique_ptr<client::RpcClient>> sessions;
    for (int i = 0; i < Most; ++i)
        sessions.push_back(tablet());
    const long idleThreads = status("Threads") - threadsBefore;
    const long idleMemory = status("VmRSS") - memoryBefore;
    const long idleDescriptors = descriptors() - descriptorsBefore;
    for (auto &session : sessions)
        ASSERT_EQ(session->call(Reverse, QJsonArray{QStringLiteral("ab")}).toString(), QStringLiteral("ba"));
    const long busyMemory = status("VmRSS") - memoryBefore;
    const long busyDescriptors = descriptors() - descriptorsBefore;
    std::cout << Most << " idle sessions: " << idleThreads << " threads, " << idleMemory / Most << " KiB and "
              << double(idleDescriptors) / Most
              << " descriptors each; with their module and database connection: " << busyMemory / Most << " KiB and "
              << double(busyDescriptors) / Most << " descriptors each\n";
    EXPECT_LE(idleThreads, Most + 10); // a thread a session, and the idle ones the pool keeps
    EXPECT_LE(busyDescriptors, Most * 5);

    RawClient refused(port());
    const QByteArray refusal = refused.receiveUntilClosed(5000);
    EXPECT_TRUE(refused.closed());
    EXPECT_EQ(errorOf(refusal).value(QLatin1String("message")).toString(),
              QStringLiteral("Server busy: it serves at most 100 connections at once"));
    sessions.pop_back();
    EXPECT_EQ(tablet()->call(Reverse, QJsonArray{QStringLiteral("in")}).toString(), QStringLiteral("ni"));
}

} // namespace
