#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <condition_variable>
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
// which rows are pending: an entry only says when to look again. It lives
// in memory: a restarted server has none, and the rows still pending print
// with the table's next request.
//
// Every member may be called from any thread.
class KitchenBacklog {
public:
    struct Entry {
        QString mesa;
        QString path;
        int attempts = 0;   // attempts of the retry service so far
    };

    // The pause before retry attempt `attempts` + 1: 2 s, doubling up to 60 s.
    static std::chrono::milliseconds pauseAfter(int attempts);

    // A ticket of table `mesa` failed on the printer at `path`; its first
    // level rows `rows` may be on paper when `mayHavePrinted`. A new entry
    // falls due after the first pause; a known one keeps its schedule.
    void failed(const QString &mesa, const QString &path, const QList<int> &rows, bool mayHavePrinted);
    // Nothing of table `mesa` waits for `path` any more: the entry goes.
    void done(const QString &mesa, const QString &path);
    // True when one of `rows` may be on paper from an earlier attempt.
    bool mayHavePrinted(const QString &mesa, const QString &path, const QList<int> &rows) const;

    // Waits until an entry falls due (or `stop` is requested: nullopt),
    // schedules its next attempt after a longer pause and returns it.
    std::optional<Entry> nextDue(std::stop_token stop);

    QList<Entry> entries() const;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<QString, QString>;   // table, upper-case path

    struct Record {
        Entry entry;
        Clock::time_point due;
        QSet<int> mayHavePrinted;
    };

    static Key keyOf(const QString &mesa, const QString &path);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    quint64 generation_ = 0;
    std::map<Key, Record> records_;
};

} // namespace comanda::printing
