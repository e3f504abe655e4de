/*
 * Counts events per kind under one mutex and hands back a count once a period has passed since
 * that kind's last line. note() reports as an event arrives, while due() and rest() go through
 * collect() for what has gathered since. Writing the log line is left to the caller.
 */
#include "server/EventTally.h"

namespace comanda::server {

std::optional<EventTally::Count> EventTally::note(const QString &kind, Clock::time_point now)
{
    const std::lock_guard lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        // The shared kind may come on top of the bound, so the map holds at most 4097 entries.
        const QString &key = kinds_.size() < MaxKinds ? kind : OtherKinds;
        it = kinds_.find(key);
        if (it == kinds_.end()) {
            it = kinds_.emplace(key, Kind{}).first;
            // Backdated by one period, so a kind's first event passes the check below and is
            // reported at once.
            it->second.loggedAt = now - period_;
        }
    }
    Kind &counted = it->second;
    if (counted.events++ == 0)
        counted.since = QDateTime::currentDateTime();
    if (now - counted.loggedAt < period_)
        return std::nullopt;
    Count line{it->first, counted.events, counted.since};
    counted.events = 0;
    counted.loggedAt = now;
    return line;
}

std::vector<EventTally::Count> EventTally::rest()
{
    return collect(std::nullopt);
}

std::vector<EventTally::Count> EventTally::due(Clock::time_point now)
{
    return collect(now);
}

std::vector<EventTally::Count> EventTally::collect(std::optional<Clock::time_point> now)
{
    std::vector<Count> lines;
    const std::lock_guard lock(mutex_);
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind &counted = it->second;
        if (now && *now - counted.loggedAt < period_) {
            ++it;
        } else if (counted.events == 0) {
            // Nothing is left to report, so the kind gives up its place under MaxKinds; its next
            // event counts as a first one again.
            it = kinds_.erase(it);
        } else {
            lines.push_back({it->first, counted.events, counted.since});
            counted.events = 0;
            counted.loggedAt = now.value_or(Clock::now());
            ++it;
        }
    }
    return lines;
}

} // namespace comanda::server
