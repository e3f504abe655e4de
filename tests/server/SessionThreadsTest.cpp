// The threads sessions run on: work handed to an event loop thread, and the
// pool's workers kept, reused and ended as connections come and go.

#include "common/Error.h"
#include "server/EventLoopThread.h"
#include "server/SessionThreadPool.h"
#include "support/TestServer.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace comanda;

namespace {

// The session answers a call that needs no database.
void expectServed(client::RpcClient &client)
{
    EXPECT_TRUE(client.call(QStringLiteral("rpc.discover")).toObject().contains(QLatin1String("methods")));
}

// Polls `condition` for up to ten seconds.
template <typename Condition>
bool eventually(Condition condition)
{
    // The condition is evaluated once more after the loop, so a change during the last sleep still
    // counts. It therefore runs at least twice and must bear being repeated.
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QThread::msleep(20);
    return condition();
}

TEST(EventLoopThread, RunsTasksInOrderOnItsThreadAndPassesFailuresBack)
{
    // This vector has no lock. Tasks touch it on the loop's thread only, and the test reads it
    // once call() has returned or the thread has ended.
    std::vector<int> order;
    std::thread::id ranOn;
    {
        server::EventLoopThread thread("test-loop");
        for (int i = 0; i < 100; ++i)
            thread.post([&order, i] { order.push_back(i); });
        // call() waits for its task, and tasks run in the order they were handed over, so the 100
        // posted before it are done when it returns.
        thread.call([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(order.size(), 100u);
        EXPECT_NE(ranOn, std::this_thread::get_id());

        // An exception thrown on the loop's thread comes out of call() on the caller's, and the
        // loop keeps working for the posts that follow.
        EXPECT_THROW(thread.call([] { throw Error(QStringLiteral("task failed")); }), Error);
        // Posted from other threads at once, while the loop runs.
        std::vector<std::thread> senders;
        for (int s = 0; s < 4; ++s)
            senders.emplace_back([&thread, &order] {
                for (int i = 0; i < 250; ++i)
                    thread.post([&order] { order.push_back(-1); });
            });
        for (std::thread &sender : senders)
            sender.join();
        // The senders have been joined, so this task is last in the queue. The total is 100 + 4 ×
        // 250 + 1 = 1101.
        thread.post([&order] { order.push_back(1000); });
    }
    // Everything posted before the end ran, in order, before the thread ended.
    ASSERT_EQ(order.size(), 1101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(order.back(), 1000);
}

TEST(SessionThreads, EndedSessionsLeaveUpToTenIdleThreadsWhichServeTheNextConnections)
{
    QTemporaryDir dir; // no database: these sessions never open their module
    test::TestServer server(test::moduleConfigFor(dir.filePath(QStringLiteral("none.fdb"))));
    // The pool is read on the server's thread, and both counts in one visit so that they belong to
    // the same moment.
    auto counts = [&server] {
        std::pair<int, int> busyIdle;
        server.onServerThread([&] { busyIdle = {server.container().pool().busyCount(), server.container().pool().idleCount()}; });
        return busyIdle;
    };

    std::vector<std::unique_ptr<client::RpcClient>> clients;
    for (int i = 0; i < 14; ++i)
        clients.push_back(test::connectClient(server.port()));
    EXPECT_EQ(counts(), std::make_pair(14, 0));

    // Destroying the clients closes their connections, but the server notices later, hence the
    // polling. Of the 14 threads 10 stay idle and 4 end.
    clients.clear();
    EXPECT_TRUE(eventually([&] { return counts() == std::make_pair(0, 10); })) << counts().first << " " << counts().second;

    for (int i = 0; i < 3; ++i)
        clients.push_back(test::connectClient(server.port()));
    // Three idle threads were taken again, leaving 10 - 3 = 7; starting new ones would have left
    // 10 idle.
    EXPECT_EQ(counts(), std::make_pair(3, 7));
    for (auto &client : clients)
        expectServed(*client);
}

TEST(SessionThreads, StoppingClosesEverySessionAndNewConnectionsAreServedAfterwards)
{
    QTemporaryDir dir;
    test::TestServer server(test::moduleConfigFor(dir.filePath(QStringLiteral("none.fdb"))));
    auto pool = [&server](auto function) { server.onServerThread([&] { function(server.container().pool()); }); };
    std::vector<std::unique_ptr<client::RpcClient>> open;
    for (int i = 0; i < 3; ++i)
        open.push_back(test::connectClient(server.port()));

    // Unlike sessions ended by their clients, stopped ones leave no idle thread behind: both
    // counts are expected to be 0.
    pool([](server::SessionThreadPool &p) { p.stopAll(); });
    for (auto &client : open)
        EXPECT_THROW(client->readLine(5000), client::RpcError);
    pool([](server::SessionThreadPool &p) {
        EXPECT_EQ(p.busyCount(), 0);
        EXPECT_EQ(p.idleCount(), 0);
    });

    auto later = test::connectClient(server.port());
    expectServed(*later);
    // Stopping is not final, as the pool starts a thread for a connection that comes afterwards.
    pool([](server::SessionThreadPool &p) { EXPECT_EQ(p.busyCount(), 1); });
}

} // namespace
