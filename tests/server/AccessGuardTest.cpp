// The counts behind the log lines of wrong keys and refused connections,
// and the pauses of an address that keeps sending wrong keys, on a clock
// the test sets.

#include "server/AccessGuard.h"
#include "server/EventTally.h"

#include <gtest/gtest.h>

using namespace comanda::server;
using namespace std::chrono_literals;

namespace {

const EventTally::Clock::time_point Start{};

struct TallyCase {
    const char *name;
    std::vector<std::pair<const char *, std::chrono::seconds>> events; // kind, when
    std::vector<qint64> linesAtOnce; // the count logged at each event (0: none)
    std::chrono::seconds sweptAt;
    std::vector<qint64> swept; // the counts the sweep logs
};

TEST(EventTally, OneLineAKindAMinuteWithTheCountSinceTheLast)
{
    const TallyCase cases[] = {
        {"the first event at once, the rest counted", {{"a", 0s}, {"a", 1s}, {"a", 59s}}, {1, 0, 0}, 60s, {2}},
        {"a minute after the last line, at once", {{"a", 0s}, {"a", 30s}, {"a", 61s}}, {1, 0, 2}, 90s, {}},
        {"kinds apart", {{"a", 0s}, {"b", 1s}, {"a", 2s}, {"b", 3s}}, {1, 1, 0, 0}, 61s, {1, 1}},
        {"a quiet kind is forgotten and starts afresh", {{"a", 0s}}, {1}, 120s, {}},
    };
    for (const TallyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EventTally tally;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto line = tally.note(QLatin1String(c.events[i].first), Start + c.events[i].second);
            EXPECT_EQ(line ? line->events : 0, c.linesAtOnce[i]) << "event " << i;
        }
        std::vector<qint64> swept;
        for (const EventTally::Count &count : tally.due(Start + c.sweptAt))
            swept.push_back(count.events);
        EXPECT_EQ(swept, c.swept);
    }
}

TEST(EventTally, KindsPastTheBoundShareOneCount)
{
    EventTally tally;
    for (std::size_t i = 0; i < EventTally::MaxKinds + 10; ++i)
        tally.note(QString::number(i), Start);
    const auto last = tally.note(QStringLiteral("one more"), Start + 61s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, EventTally::OtherKinds);
    EXPECT_EQ(last->events, 10); // the first of the others was logged at once
}

TEST(AccessGuard, AnAddressThatKeepsFailingWaitsLongerUntilARightKey)
{
    AccessGuard guard;
    const QString address = QStringLiteral("10.0.0.9");
    const QString other = QStringLiteral("10.0.0.10");
    const auto at = [](std::chrono::milliseconds offset) { return AccessGuard::Clock::time_point{} + 1h + offset; };
    struct Step {
        std::chrono::milliseconds when;
        std::chrono::milliseconds pauseBefore; // of the address, before its attempt
    } steps[] = {{0ms, 0ms},       {10ms, 0ms}, {20ms, 0ms}, // three free wrong keys
                 {520ms, 500ms}, // then 1 s after the third
                 {2520ms, 0ms}, // 2 s after the fourth
                 {2530ms, 3990ms}, // 4 s after the fifth
                 {40min, 0ms}}; // forgotten after ten quiet minutes
    for (const Step &step : steps) {
        SCOPED_TRACE(step.when.count());
        EXPECT_EQ(guard.pauseFor(address, at(step.when)), step.pauseBefore);
        EXPECT_EQ(guard.pauseFor(other, at(step.when)), 0ms);
        guard.refused(address, at(step.when));
    }
    guard.refused(address, at(40min + 10ms));
    guard.refused(address, at(40min + 20ms));
    EXPECT_EQ(guard.pauseFor(address, at(40min + 20ms)), 1000ms);
    guard.accepted(address);
    EXPECT_EQ(guard.pauseFor(address, at(40min + 20ms)), 0ms);
}

} // namespace
