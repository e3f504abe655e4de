/*
 * Counts wrong keys per address and works out how long that address must still wait. Nothing here
 * sleeps: the caller asks for the remaining pause and does the waiting itself. A refusal feeds
 * both the failure map, which sets the pause and is guarded by the mutex, and a separate tally,
 * which only decides when a log line is due. A right key clears the first but not the second.
 */
#include "server/AccessGuard.h"

#include <QDebug>
#include <algorithm>

namespace comanda::server {

namespace {

void logRefusals(const EventTally::Count &count)
{
    qWarning().noquote() << QStringLiteral("authentication refused for %1: %2 wrong key%3 since %4")
                                .arg(count.kind)
                                .arg(count.events)
                                .arg(count.events == 1 ? QString() : QStringLiteral("s"))
                                .arg(count.since.toString(QStringLiteral("HH:mm:ss")));
}

void logUnauthenticated(const EventTally::Count &count)
{
    qInfo().noquote() << QStringLiteral("connections from %1 closed without authenticating: %2 since %3")
                             .arg(count.kind)
                             .arg(count.events)
                             .arg(count.since.toString(QStringLiteral("HH:mm:ss")));
}

} // namespace

std::chrono::milliseconds AccessGuard::pauseAfter(int failures)
{
    if (failures < FreeAttempts)
        return std::chrono::milliseconds(0);
    // Three failures give 1 s, four 2 s, eight 32 s; nine would give 64 s and are cut to 60. The
    // cap on doublings also keeps the shift within an int however high the count climbs.
    const int doublings = std::min(failures - FreeAttempts, 6); // 2^6 s > LongestPause
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1 << doublings), LongestPause);
}

std::chrono::milliseconds AccessGuard::pauseFor(const QString &address, Clock::time_point now) const
{
    const std::lock_guard lock(mutex_);
    const auto it = addresses_.find(address);
    // An expired entry is only ignored here; it stays in the map until a refusal restarts its
    // count, a right key erases it or it is evicted.
    if (it == addresses_.end() || now - it->second.last > Forgotten)
        return std::chrono::milliseconds(0);
    const auto until = it->second.last + pauseAfter(it->second.count);
    // With five failures, the last 1.5 s ago, 2,500 ms of the 4 s remain. A pause already over
    // would come out negative, hence the floor of zero.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - now), std::chrono::milliseconds(0));
}

void AccessGuard::refused(const QString &address, Clock::time_point now)
{
    {
        const std::lock_guard lock(mutex_);
        auto it = addresses_.find(address);
        if (it == addresses_.end()) {
            // Room is made before the insertion: a new entry has no time set yet and could itself
            // be picked as the oldest.
            if (addresses_.size() >= MaxAddresses)
                forgetOldest();
            it = addresses_.emplace(address, Failures{}).first;
        }
        Failures &failures = it->second;
        if (now - failures.last > Forgotten)
            failures.count = 0;
        ++failures.count;
        failures.last = now;
    }
    // Done after the lock's block has ended, so writing the log does not hold up other threads
    // asking for a pause.
    if (const auto line = refusals_.note(address, now))
        logRefusals(*line);
}

void AccessGuard::accepted(const QString &address)
{
    const std::lock_guard lock(mutex_);
    addresses_.erase(address);
}

// The caller must already hold the mutex, which cannot be locked twice by one thread. Scans the
// whole map, but only when an unknown address meets a full one.
void AccessGuard::forgetOldest()
{
    const auto oldest = std::min_element(addresses_.begin(), addresses_.end(),
                                         [](const auto &a, const auto &b) { return a.second.last < b.second.last; });
    if (oldest != addresses_.end())
        addresses_.erase(oldest);
}

void AccessGuard::leftUnauthenticated(const QString &address, Clock::time_point now)
{
    if (const auto line = unauthenticated_.note(address, now))
        logUnauthenticated(*line);
}

void AccessGuard::logDue(bool all, Clock::time_point now)
{
    for (const EventTally::Count &count : all ? refusals_.rest() : refusals_.due(now))
        logRefusals(count);
    for (const EventTally::Count &count : all ? unauthenticated_.rest() : unauthenticated_.due(now))
        logUnauthenticated(count);
}

} // namespace comanda::server
