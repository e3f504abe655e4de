/*
 * Starts programs with posix_spawnp and follows them by polling waitpid, without a thread or
 * signal handler. start() stores the child's id in pid_; reap() sets it back to 0 and stores the
 * exit code once the child has ended. The methods that start, query or signal the child call
 * reap() first, with mutex_ held, while exitCode() only reads what was stored, so it is meant to
 * follow a waitForExit() that returned true. runProgram() puts these steps together for a program
 * run to its end.
 */
#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace comanda::child {

namespace {

constexpr std::chrono::milliseconds PollInterval(10);

// posix_spawn's file actions (the child's standard output and error, and
// no other descriptor of this process), destroyed with it.
class FileActions {
public:
    explicit FileActions(const ChildOutput &output)
        : standardOutput_(QFile::encodeName(output.standardOutput)), standardError_(QFile::encodeName(output.standardError))
    {
        posix_spawn_file_actions_init(&actions_);
        // O_APPEND puts each write at the file's current end, so a later child adds to the output
        // of an earlier one.
        constexpr int flags = O_WRONLY | O_CREAT | O_APPEND;
        if (!standardOutput_.isEmpty())
            posix_spawn_file_actions_addopen(&actions_, 1, standardOutput_.constData(), flags, 0644);
        // File actions run in the order they were added: descriptor 1 is already open on the file
        // when it is copied to 2.
        if (!standardError_.isEmpty() && standardError_ == standardOutput_)
            posix_spawn_file_actions_adddup2(&actions_, 1, 2);
        else if (!standardError_.isEmpty())
            posix_spawn_file_actions_addopen(&actions_, 2, standardError_.constData(), flags, 0644);
        // Nothing else of this process: the embedded database engine leaves
        // its database files' descriptors, each holding the file's lock,
        // open across exec.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;

    const posix_spawn_file_actions_t *get() const { return &actions_; }

private:
    QByteArray standardOutput_;
    QByteArray standardError_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

ChildProcess::~ChildProcess()
{
    // With no child left, both calls return at once. The wait can go without a limit because
    // SIGKILL cannot be caught or ignored.
    sendSignal(SIGKILL);
    waitForExit(std::chrono::milliseconds(-1));
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, const ChildOutput &output)
{
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    texts.reserve(static_cast<size_t>(arguments.size()) + 1);
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    // These pointers lead into the arrays of `texts`, which must therefore be complete by now and
    // stay alive until the spawn. The list has to end with a null pointer.
    std::vector<char *> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const FileActions actions(output);

    const std::lock_guard lock(mutex_);
    // A child that ended unnoticed is reaped first, so it does not block the new start.
    reap();
    if (pid_ != 0)
        return false;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv.front(), actions.get(), nullptr, argv.data(), environ) != 0)
        return false;
    pid_ = pid;
    // While the new child runs, exitCode() gives -1 and not the code of the child before it.
    exitCode_ = -1;
    return true;
}

void ChildProcess::reap() const
{
    if (pid_ == 0)
        return;
    int status = 0;
    pid_t ended = 0;
    // WNOHANG returns 0 at once while the child runs, so the lock is never held for the length of
    // a child's life. An interrupted call (EINTR) says nothing about the child and is repeated.
    do {
        ended = ::waitpid(pid_, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0)
        return;
    // Ended, or (ECHILD) reaped by someone else: either way it runs no more.
    exitCode_ = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Once the child is reaped the system may give its id to another process, so it must not be
    // kept for a later kill().
    pid_ = 0;
}

bool ChildProcess::isRunning() const
{
    const std::lock_guard lock(mutex_);
    reap();
    return pid_ != 0;
}

pid_t ChildProcess::processId() const
{
    const std::lock_guard lock(mutex_);
    reap();
    return pid_;
}

void ChildProcess::sendSignal(int signal)
{
    // Under the lock the child is not reaped meanwhile: its id cannot have
    // passed to another process.
    const std::lock_guard lock(mutex_);
    reap();
    if (pid_ != 0)
        ::kill(pid_, signal);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isRunning()) {
        // With a negative timeout the deadline has already passed, hence the check of the sign
        // first.
        if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps without the lock, so other threads can query or signal the child meanwhile.
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

int ChildProcess::exitCode() const
{
    const std::lock_guard lock(mutex_);
    return exitCode_;
}

ProgramResult runProgram(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout)
{
    ProgramResult result;
    QTemporaryFile outputFile;
    if (!outputFile.open())
        return result;
    ChildProcess child;
    result.started = child.start(program, arguments, {outputFile.fileName(), outputFile.fileName()});
    if (!result.started)
        return result;
    if (!child.waitForExit(timeout)) {
        // A program that ends by itself just before the signal is reaped in sendSignal() and keeps
        // its own exit code.
        child.sendSignal(SIGKILL);
        child.waitForExit(std::chrono::milliseconds(-1));
    }
    result.exitCode = child.exitCode();
    // The child wrote through a descriptor of its own, so this one still stands at the start of
    // the file and reads all the output.
    result.output = QString::fromLocal8Bit(outputFile.readAll());
    return result;
}

} // namespace comanda::child
