#include "support/ChildProgram.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace comanda::test {

ProgramResult runProgram(const QString &program, const QStringList &arguments)
{
    ProgramResult result;
    QTemporaryFile outputFile;
    if (!outputFile.open())
        return result;
    std::vector<QByteArray> texts{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFile.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, outputFile.handle(), 2);
    pid_t pid = 0;
    result.started = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!result.started)
        return result;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    QFile output(outputFile.fileName());
    if (output.open(QIODevice::ReadOnly))
        result.output = QString::fromLocal8Bit(output.readAll());
    return result;
}

void startWithoutOpenFiles(QProcess &process)
{
    // Runs in the child between fork and exec: system calls only.
    const int limit = static_cast<int>(::sysconf(_SC_OPEN_MAX));
    process.setChildProcessModifier([limit] {
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < limit; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    });
}

} // namespace comanda::test
