/*
 * Wraps the Linux socket and resource-limit calls that the pool and the container depend on. One
 * part tunes or refuses an accepted descriptor, and the other compares the descriptors in use with
 * those the process may open. Failures of the system calls are not reported to the caller.
 */
#include "server/SocketOptions.h"

#include <QDir>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::server {

namespace {

void setOption(int fd, int level, int name, int value)
{
    // A socket that refuses an option is served without it.
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

void enableKeepAlive(qintptr descriptor, const data::ConnectionLimits &limits)
{
    const int fd = static_cast<int>(descriptor);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, limits.keepAliveIdleS);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, limits.keepAliveIntervalS);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, limits.keepAliveCount);
    // The time a silent peer is given: with idle 60, interval 10 and count 3 it is 60 + 10 * 3 =
    // 90 s. TCP_USER_TIMEOUT takes milliseconds, hence 90000.
    const int silenceS = limits.keepAliveIdleS + limits.keepAliveIntervalS * limits.keepAliveCount;
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, silenceS * 1000);
}

void refuseConnection(qintptr descriptor, const QByteArray &line)
{
    const int fd = static_cast<int>(descriptor);
    (void)::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

int raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Read again instead of returning the value asked for, so a failed setrlimit yields the limit
    // really in force.
    return openFileLimit();
}

int openFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    // An unlimited setting is the largest rlim_t and would not fit an int, so anything above 2^30
    // is reported as 2^30.
    return limit.rlim_cur > rlim_t(1 << 30) ? 1 << 30 : static_cast<int>(limit.rlim_cur);
}

int openDescriptorCount()
{
    // Sockets and pipes appear here as links without a real target, which QDir lists only with
    // QDir::System. Reading the directory takes a descriptor too, so the count can include that
    // one.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace comanda::server
