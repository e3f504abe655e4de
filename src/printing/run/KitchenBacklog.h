#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace comanda::printing {

// The kitchen tickets that failed on their printer and are to be printed
// again: one entry per table and printer path (compared without regard to
// case) whose pending rows could not be printed, with the time of its next
// attempt and the rows whose earlier attempt may have reached the paper.
//
// Kitchen runs fill it (failed) and empty it (done); the retry service
// takes the entries as they fall due. The database stays the truth about
// which rows are pending, and the print journal about which may be on
// paper: an entry only says when to look again. It lives in memory: a
// restarted server fills it again from the pending rows (resume).
//
// It also keeps the failing printers' own turns: after an attempt on a
// printer failed (printerFailed), no entry of its path falls due before the
// printer's next turn, a growing pause later, so a dead printer costs the
// retry service one wait per pause, not one per table; once a document
// reached it (printerBack) every entry of its path falls due at once. A
// failing printer that no table waits for (its tickets went to the backup
// printer, or it is the cashier's) is watched: a watch entry (no table)
// has the retry service ask the printer whether it is back.
//
// Its times come from a clock given at creation (the system's steady
// clock but in tests, which set the time and take what is due).
//
// Every member may be called from any thread.
class KitchenBacklog {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit KitchenBacklog(Now now = &Clock::now) : now_(std::move(now)) {}

    struct Entry {
        QString mesa; // empty for a watch
        QString path;
        int attempts = 0; // attempts of the retry service so far
        QString model; // a watch: the model and speed the printer is set up with
        QString speed;

        bool isWatch() const { return mesa.isEmpty(); }
    };

    // The pause before retry attempt `attempts` + 1: 2 s, doubling up to 60 s.
    static std::chrono::milliseconds pauseAfter(int attempts);

    // A ticket of table `mesa` failed on the printer at `path`. A new entry
    // falls due after the first pause; a known one keeps its schedule.
    void failed(const QString &mesa, const QString &path);
    // Rows of table `mesa` found pending for `path` at start: a new entry
    // falls due at once (its printer's turn considered).
    void resume(const QString &mesa, const QString &path);
    // Nothing of table `mesa` waits for `path` any more: the entry goes.
    void done(const QString &mesa, const QString &path);
    // The printer at `path`, set up with `model` and `speed`, is failing and
    // no table may wait for it: it is watched until it is back.
    void watch(const QString &path, const QString &model, const QString &speed);
    // An attempt on the printer at `path` failed: its entries wait for its
    // next turn, a longer pause later. Failures reported before the turn
    // falls due (several runs that found it failing at the same moment)
    // belong to the same turn.
    void printerFailed(const QString &path);
    // A document reached the printer at `path`: its entries fall due now and
    // its watch ends.
    void printerBack(const QString &path);

    // The retry of `entry` (as nextDue gave it) found its table held by
    // another run: it falls due again shortly, its attempt not counted.
    void postpone(const Entry &entry);

    // The entry due now (the earliest), its next attempt scheduled after a
    // longer pause; nothing when none is due.
    std::optional<Entry> takeDue();

    // Waits until an entry falls due (or `stop` is requested: nullopt),
    // schedules its next attempt after a longer pause and returns it. Waits
    // on the system's steady clock.
    std::optional<Entry> nextDue(std::stop_token stop);

    QList<Entry> entries() const;

private:
    using Key = std::pair<QString, QString>; // table, upper-case path

    struct Record {
        Entry entry;
        Clock::time_point due;
    };

    // A failing printer's next turn (by upper-case path).
    struct Turn {
        int failures = 0;
        Clock::time_point due;
    };

    static Key keyOf(const QString &mesa, const QString &path);
    void add(const QString &mesa, const QString &path, std::chrono::milliseconds pause);
    // When `record` falls due, its printer's turn considered.
    Clock::time_point dueOf(const Record &record) const;
    // Under the lock: the earliest record, or the end.
    std::map<Key, Record>::iterator earliest();
    std::optional<Entry> takeDueLocked();
    void wake();

    Now now_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    quint64 generation_ = 0;
    std::map<Key, Record> records_;
    std::map<QString, Turn> turns_;
};

} // namespace comanda::printing
