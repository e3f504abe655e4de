#include "printing/run/KitchenBacklog.h"

#include <algorithm>

namespace comanda::printing {

namespace {

constexpr std::chrono::milliseconds FirstPause{2000};
constexpr std::chrono::milliseconds LongestPause{60000};

} // namespace

std::chrono::milliseconds KitchenBacklog::pauseAfter(int attempts)
{
    std::chrono::milliseconds pause = FirstPause;
    for (int i = 0; i < attempts && pause < LongestPause; ++i)
        pause *= 2;
    return std::min(pause, LongestPause);
}

KitchenBacklog::Key KitchenBacklog::keyOf(const QString &mesa, const QString &path)
{
    return {mesa.trimmed(), path.toUpper()};
}

void KitchenBacklog::failed(const QString &mesa, const QString &path, const QList<int> &rows, bool mayHavePrinted)
{
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = records_.try_emplace(keyOf(mesa, path));
        Record &record = it->second;
        if (added) {
            record.entry = Entry{mesa.trimmed(), path, 0};
            record.due = Clock::now() + pauseAfter(0);
        }
        if (mayHavePrinted)
            record.mayHavePrinted.unite(QSet<int>(rows.begin(), rows.end()));
        ++generation_;
    }
    changed_.notify_all();
}

void KitchenBacklog::done(const QString &mesa, const QString &path)
{
    std::lock_guard lock(mutex_);
    records_.erase(keyOf(mesa, path));
}

bool KitchenBacklog::mayHavePrinted(const QString &mesa, const QString &path, const QList<int> &rows) const
{
    std::lock_guard lock(mutex_);
    const auto it = records_.find(keyOf(mesa, path));
    if (it == records_.end())
        return false;
    return std::any_of(rows.begin(), rows.end(), [&](int id) { return it->second.mayHavePrinted.contains(id); });
}

std::optional<KitchenBacklog::Entry> KitchenBacklog::nextDue(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto earliest = std::min_element(records_.begin(), records_.end(),
                                               [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
        const Clock::time_point now = Clock::now();
        if (earliest != records_.end() && earliest->second.due <= now) {
            Record &record = earliest->second;
            ++record.entry.attempts;
            record.due = now + pauseAfter(record.entry.attempts);
            return record.entry;
        }
        const quint64 seen = generation_;
        const auto changed = [&] { return generation_ != seen; };
        if (earliest != records_.end()) {
            const Clock::time_point due = earliest->second.due;
            changed_.wait_until(lock, stop, due, changed);
        }
        else
            changed_.wait(lock, stop, changed);
    }
    return std::nullopt;
}

QList<KitchenBacklog::Entry> KitchenBacklog::entries() const
{
    std::lock_guard lock(mutex_);
    QList<Entry> all;
    for (const auto &[key, record] : records_)
        all.append(record.entry);
    return all;
}

} // namespace comanda::printing
