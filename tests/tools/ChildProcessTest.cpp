// Child processes as the tests and the load player use them: a script run to
// its end, the server started, killed and started again while other threads
// ask about it.

#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace comanda::child;
using namespace std::chrono_literals;

namespace {

QString shell()
{
    return QStringLiteral("sh");
}

// A file that cannot be opened gives an empty array, so a comparison with expected text fails
// rather than the helper.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ProgramCase {
    const char *name;
    QString program;
    QStringList arguments;
    bool started;
    // -1 stands both for an end by signal and for a program that never started; `started` tells
    // the two apart.
    int exitCode;
    QString output;
};

class RunProgram : public testing::TestWithParam<ProgramCase> {};

// Each case runs without a time limit, so its command has to end by itself.
TEST_P(RunProgram, GivesBackExitCodeAndInterleavedOutput)
{
    const ProgramCase &c = GetParam();
    const ProgramResult result = runProgram(c.program, c.arguments);
    EXPECT_EQ(result.started, c.started);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, c.output);
}

// In ArgumentsPassedAsGiven, the shell takes the "sh" after the script as $0, so "$@" begins at "a
// b". printf repeats its format for each argument, and the empty last one adds a bare '|', which
// gives the "çé||" at the end. In EndedBySignal, $$ is the shell's own process id, so the shell
// kills itself.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunProgram,
    testing::Values(ProgramCase{"OutputAndErrorInOrder",
                                shell(),
                                {QStringLiteral("-c"), QStringLiteral("echo one; echo two >&2; echo three; exit 3")},
                                true,
                                3,
                                QStringLiteral("one\ntwo\nthree\n")},
                    ProgramCase{"ArgumentsPassedAsGiven",
                                shell(),
                                {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\""), QStringLiteral("sh"),
                                 QStringLiteral("a b"), QStringLiteral("*"), QStringLiteral("çé"), QString()},
                                true,
                                0,
                                QStringLiteral("a b|*|çé||")},
                    ProgramCase{"EndedBySignal",
                                shell(),
                                {QStringLiteral("-c"), QStringLiteral("echo before; kill -KILL $$")},
                                true,
                                -1,
                                QStringLiteral("before\n")},
                    ProgramCase{"MissingProgram", QStringLiteral("/nonexistent/program"), {}, false, -1, QString()},
                    ProgramCase{"ProgramLookedUpOnPath", QStringLiteral("true"), {}, true, 0, QString()}),
    [](const testing::TestParamInfo<ProgramCase> &info) { return std::string(info.param.name); });

TEST(RunProgramLimit, AProgramOutOfTimeIsKilled)
{
    // `exec` replaces the shell with the sleep, so the kill at the time limit hits the sleep
    // itself; a killed shell would leave its sleep running for the rest of the minute.
    const ProgramResult result =
        runProgram(shell(), {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 60")}, 300ms);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    // What the program wrote before it was killed is still given back.
    EXPECT_EQ(result.output, QStringLiteral("started\n"));
}

TEST(ChildProcess, RunsOneChildAtATimeAndStartsAgainAfterItEnded)
{
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out.txt"));
    const QString err = folder.filePath(QStringLiteral("err.txt"));
    // The sleep takes over the shell's process id through `exec`, so the SIGTERM below reaches it
    // directly.
    const QStringList waitForSignal{QStringLiteral("-c"), QStringLiteral("echo up; echo warn >&2; exec sleep 60")};
    ChildProcess child;
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.processId(), 0);

    ASSERT_TRUE(child.start(shell(), waitForSignal, {out, err}));
    EXPECT_TRUE(child.isRunning());
    EXPECT_GT(child.processId(), 0);
    EXPECT_FALSE(child.start(shell(), waitForSignal, {out, err})) << "a second child while the first runs";
    // The sleep outlasts this wait, which shows that the refused start left the first child alone.
    // The wait also gives the shell time to write its two lines before SIGTERM ends it; the check
    // of the files at the end counts on them.
    EXPECT_FALSE(child.waitForExit(50ms));

    child.sendSignal(SIGTERM);
    ASSERT_TRUE(child.waitForExit(10s));
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.processId(), 0);
    EXPECT_EQ(child.exitCode(), -1);

    // The same object can start again because waitForExit() has reaped the first child.
    ASSERT_TRUE(
        child.start(shell(), {QStringLiteral("-c"), QStringLiteral("echo again; echo warn again >&2; exit 7")}, {out, err}));
    ASSERT_TRUE(child.waitForExit(-1ms));
    EXPECT_EQ(child.exitCode(), 7);
    // Each start appends to the files.
    EXPECT_EQ(contents(out), "up\nagain\n");
    EXPECT_EQ(contents(err), "warn\nwarn again\n");
}

TEST(ChildProcess, AChildStillRunningIsKilledAndReapedWithItsOwner)
{
    // Kept outside the block, as the check comes after the child's owner is gone.
    pid_t pid = 0;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start(QStringLiteral("sleep"), {QStringLiteral("60")}));
        pid = child.processId();
        ASSERT_GT(pid, 0);
    }
    // Neither running nor left as a zombie: the id is gone.
    errno = 0;
    // Signal 0 delivers nothing and only checks that the process id exists. A zombie still has its
    // id, so the call would succeed for a child that was killed but not reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The load player restarts the server on one thread while others ask for
// its process id (to read its memory): every id they see is one of a child
// that was started.
TEST(ChildProcess, WatchedFromOtherThreadsWhileRestarted)
{
    ChildProcess child;
    std::atomic<bool> done{false};
    // One set for each watcher, so the threads insert without a lock; the sets are read only after
    // the join. The vector has its full size before the threads take references to its elements.
    std::vector<std::set<pid_t>> seen(3);
    std::vector<std::thread> watchers;
    for (std::set<pid_t> &ids : seen)
        watchers.emplace_back([&child, &done, &ids] {
            while (!done.load()) {
                // 0 means that no child ran at that moment, as between an end and the next start,
                // and is not recorded.
                if (const pid_t pid = child.processId())
                    ids.insert(pid);
                // Called for its side effect: it may reap the child, so the watchers compete with
                // waitForExit() on the starting thread.
                child.isRunning();
            }
        });
    std::set<pid_t> started;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(child.start(QStringLiteral("sleep"), {QStringLiteral("60")}));
        // Asked before the SIGKILL, while the sleep still runs, so the id is a real one and not 0.
        started.insert(child.processId());
        // Gives the watchers a chance to see this id before the child is killed.
        std::this_thread::sleep_for(5ms);
        child.sendSignal(SIGKILL);
        ASSERT_TRUE(child.waitForExit(10s));
    }
    done = true;
    for (std::thread &watcher : watchers)
        watcher.join();
    for (const std::set<pid_t> &ids : seen)
        for (pid_t pid : ids)
            EXPECT_TRUE(started.count(pid)) << "process id " << pid << " was never started";
    // A repeated id would leave the set with fewer than 20 entries.
    EXPECT_EQ(started.size(), 20u);
}

} // namespace
