#include "support/ChildProgram.h"

#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace comanda::test {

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
