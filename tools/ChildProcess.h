#pragma once

// Programs started as children of this process: the database scripts the
// tests and benchmarks run to their end, the server executable the load
// player starts, kills and starts again.
//
// Started with posix_spawn rather than QProcess: QProcess starts its child
// with a vfork-style clone of its own that runs on the parent's memory
// behind ThreadSanitizer's back (which then loses track of the starting
// thread's locks), and the instrumented test and load processes start
// children while threads of theirs run (docs/sanitizers.md). A
// ChildProcess needs no event loop either: any thread may watch or end it.

#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <sys/types.h>

namespace comanda::child {

// Where a child's standard output and error go: files it appends to
// (created when missing), the parent's own when empty. The same file for
// both interleaves them.
struct ChildOutput {
    QString standardOutput;
    QString standardError;
};

// One child at a time, started again after it has ended. Its methods may be
// called from any thread.
class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` (looked up on PATH when it names no folder) with this
    // process's environment and none of its open files but standard input,
    // output and error. False when it cannot be started, or while the child
    // of an earlier start still runs.
    bool start(const QString &program, const QStringList &arguments, const ChildOutput &output = {});
    // Whether the child runs; a child that has ended is reaped here.
    bool isRunning() const;
    // The running child's process id; 0 when none runs.
    pid_t processId() const;
    // Sends `signal` to the running child, if any.
    void sendSignal(int signal);
    // Waits at most `timeout` (without limit when negative) for the child to
    // end; true when none runs any more.
    bool waitForExit(std::chrono::milliseconds timeout);
    // The exit code of the child that ended last; -1 when it ended by a
    // signal, or none has ended.
    int exitCode() const;

private:
    // With the lock held: reaps the child if it has ended.
    void reap() const;

    mutable std::mutex mutex_;
    mutable pid_t pid_ = 0;
    mutable int exitCode_ = -1;
};

// What a program run to its end gave back.
struct ProgramResult {
    bool started = false;
    int exitCode = -1; // -1 when it did not exit normally (killed, or out of time)
    QString output; // standard output and error, interleaved
};

// Runs a program to its end and collects its output. A program still
// running after `timeout` (no limit when negative) is killed.
ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

} // namespace comanda::child
