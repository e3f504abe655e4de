#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace comanda::server {

// Events that can come thousands of times a second (wrong keys from one
// address, connections refused while the server is full), logged as one
// line per kind and period with their count instead of a line each.
// The kinds kept are bounded; past the bound new kinds are counted under
// one shared kind. Every member may be called from any thread.
class EventTally {
public:
    using Clock = std::chrono::steady_clock;

    struct Count {
        QString kind;
        qint64 events = 0; // since the kind's last line
        QDateTime since; // the first of them
    };

    static constexpr std::size_t MaxKinds = 4096;
    static inline const QString OtherKinds = QStringLiteral("others");

    explicit EventTally(std::chrono::seconds period = std::chrono::minutes(1)) : period_(period) {}

    // Counts one event; its kind's count when a line is due now (the
    // kind's first event, or a period after its last line).
    std::optional<Count> note(const QString &kind, Clock::time_point now = Clock::now());

    // The counts not logged yet whose period has passed since their kind's
    // last line; kinds quiet for a period are forgotten.
    std::vector<Count> due(Clock::time_point now = Clock::now());

    // Every count not logged yet, due or not (when the server stops).
    std::vector<Count> rest();

private:
    struct Kind {
        qint64 events = 0;
        QDateTime since;
        Clock::time_point loggedAt;
    };

    // The due counts, or every count when there is no `now`.
    std::vector<Count> collect(std::optional<Clock::time_point> now);

    std::chrono::seconds period_;
    std::mutex mutex_;
    std::map<QString, Kind> kinds_;
};

} // namespace comanda::server
