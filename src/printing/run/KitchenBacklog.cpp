/*
 * Schedules retries by combining two times: each record's own due time and the turn of its
 * printer, the later of which counts. A retry thread waits in nextDue, and taking an entry
 * reschedules it rather than removing it, so it comes back until done or printerBack erases it.
 * Changes that can bring a due time forward bump a generation counter to rouse the waiter. One
 * mutex guards the records, the turns and the counter.
 */
#include "printing/run/KitchenBacklog.h"

#include <algorithm>

namespace comanda::printing {

namespace {

constexpr std::chrono::milliseconds FirstPause{2000};
constexpr std::chrono::milliseconds LongestPause{60000};
constexpr std::chrono::milliseconds TableBusyPause{500};

} // namespace

std::chrono::milliseconds KitchenBacklog::pauseAfter(int attempts)
{
    // With 0 attempts the pause is 2 s, with 1 it is 4 s, with 4 it is 32 s; 5 would give 64 s and
    // is cut to 60 s. The loop stops at the limit, so a large count cannot overflow.
    std::chrono::milliseconds pause = FirstPause;
    for (int i = 0; i < attempts && pause < LongestPause; ++i)
        pause *= 2;
    return std::min(pause, LongestPause);
}

KitchenBacklog::Key KitchenBacklog::keyOf(const QString &mesa, const QString &path)
{
    return {mesa.trimmed(), path.toUpper()};
}

// The caller must hold mutex_: the counter is what waiters compare to tell a real change from a
// spurious wakeup.
void KitchenBacklog::wake()
{
    ++generation_;
    changed_.notify_all();
}

void KitchenBacklog::failed(const QString &mesa, const QString &path)
{
    add(mesa, path, pauseAfter(0));
}

void KitchenBacklog::resume(const QString &mesa, const QString &path)
{
    add(mesa, path, std::chrono::milliseconds(0));
}

void KitchenBacklog::add(const QString &mesa, const QString &path, std::chrono::milliseconds pause)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = records_.try_emplace(keyOf(mesa, path));
    Record &record = it->second;
    if (added) {
        record.entry = Entry{mesa.trimmed(), path, 0, {}, {}};
        record.due = now_() + pause;
    }
    wake();
}

void KitchenBacklog::done(const QString &mesa, const QString &path)
{
    std::lock_guard lock(mutex_);
    records_.erase(keyOf(mesa, path));
}

void KitchenBacklog::watch(const QString &path, const QString &model, const QString &speed)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = records_.try_emplace(keyOf(QString(), path));
    // A repeated watch takes the new model and speed but keeps its attempts and due time, so
    // reporting it again does not restart the pause.
    it->second.entry = Entry{QString(), path, it->second.entry.attempts, model, speed};
    if (added) {
        it->second.due = now_() + pauseAfter(0);
        wake();
    }
}

void KitchenBacklog::printerFailed(const QString &path)
{
    std::lock_guard lock(mutex_);
    Turn &turn = turns_[path.toUpper()];
    const Clock::time_point now = now_();
    // If the first failure comes at 0 s, the turn falls due at 2 s. A failure at 1 s is ignored;
    // one at 3 s counts as the second and moves the turn to 7 s.
    if (turn.failures > 0 && now < turn.due)
        return; // another failure of the same turn (runs that tried it at once): the pause stands
    turn.due = now + pauseAfter(turn.failures);
    ++turn.failures;
    wake();
}

void KitchenBacklog::printerBack(const QString &path)
{
    std::lock_guard lock(mutex_);
    const QString key = path.toUpper();
    const bool wasFailing = turns_.erase(key) > 0;
    records_.erase(keyOf(QString(), path));
    // An ordinary success on a printer that was not failing leaves the schedules of its tables
    // alone.
    if (!wasFailing)
        return;
    const Clock::time_point now = now_();
    for (auto &[recordKey, record] : records_) {
        // The minimum keeps an entry that is already overdue at its earlier time, and so its place
        // in the order.
        if (recordKey.second == key)
            record.due = std::min(record.due, now);
    }
    wake();
}

void KitchenBacklog::postpone(const Entry &entry)
{
    std::lock_guard lock(mutex_);
    const auto it = records_.find(keyOf(entry.mesa, entry.path));
    if (it == records_.end())
        return;
    // Takes back the attempt counted when the entry was taken, so a busy table does not lengthen
    // later pauses. An entry erased in the meantime is not recreated.
    it->second.entry.attempts = std::max(0, entry.attempts - 1);
    it->second.due = now_() + TableBusyPause;
    wake();
}

KitchenBacklog::Clock::time_point KitchenBacklog::dueOf(const Record &record) const
{
    const auto turn = turns_.find(record.entry.path.toUpper());
    return turn == turns_.end() ? record.due : std::max(record.due, turn->second.due);
}

std::map<KitchenBacklog::Key, KitchenBacklog::Record>::iterator KitchenBacklog::earliest()
{
    return std::min_element(records_.begin(), records_.end(),
                            [&](const auto &a, const auto &b) { return dueOf(a.second) < dueOf(b.second); });
}

std::optional<KitchenBacklog::Entry> KitchenBacklog::takeDueLocked()
{
    const auto first = earliest();
    const Clock::time_point now = now_();
    if (first == records_.end() || dueOf(first->second) > now)
        return std::nullopt;
    Record &record = first->second;
    ++record.entry.attempts;
    // Scheduled before the attempt is made: the first take sets the next one 4 s later, so an
    // entry whose retry reports nothing still comes round again.
    record.due = now + pauseAfter(record.entry.attempts);
    return record.entry;
}

std::optional<KitchenBacklog::Entry> KitchenBacklog::takeDue()
{
    std::lock_guard lock(mutex_);
    return takeDueLocked();
}

std::optional<KitchenBacklog::Entry> KitchenBacklog::nextDue(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (std::optional<Entry> due = takeDueLocked())
            return due;
        // Read under the same lock as the check above, so a change made before the wait begins is
        // not missed. After a wakeup or timeout the loop looks again, since the entry waited for
        // may be gone.
        const quint64 seen = generation_;
        const auto changed = [&] { return generation_ != seen; };
        if (const auto first = earliest(); first != records_.end())
            changed_.wait_until(lock, stop, dueOf(first->second), changed);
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
