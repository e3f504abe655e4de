// When the retry backlog's entries fall due: their pauses, the failing
// printers' turns, watches and postponed retries, on a clock the test sets.

#include "printing/run/KitchenBacklog.h"

#include <gtest/gtest.h>

using comanda::printing::KitchenBacklog;
using namespace std::chrono_literals;

namespace {

// One step of a case: at `at` (from the start), an action on the backlog,
// then what falls due at that moment ("" nothing, "12@A" table 12 of path
// A, "@A" the watch of A), taken in order.
struct Step {
    // Counted from the start of the case, not from the step before, so steps stand in rising
    // order; two may share a moment, as the two at 2 s when a printer fails right after its tables
    // were taken.
    std::chrono::milliseconds at;
    std::function<void(KitchenBacklog &)> act;
    // Compared in order and in full: an empty list demands that nothing is due, which pins the
    // moment just before a pause ends, such as 1999 ms before 2000 ms.
    std::vector<std::string> due;
};

struct BacklogCase {
    const char *name;
    std::vector<Step> steps;
};

// A watch has no table, so its empty mesa leaves just "@C".
std::string nameOf(const KitchenBacklog::Entry &entry)
{
    return (entry.mesa + QLatin1Char('@') + entry.path).toStdString();
}

// Lets time pass without touching the backlog.
const auto nothing = [](KitchenBacklog &) {};
// The inner lambda copies the pointers, not the text, so the arguments must outlive the case;
// string literals do.
const auto fail = [](const char *mesa, const char *path) {
    return [=](KitchenBacklog &b) { b.failed(QLatin1String(mesa), QLatin1String(path)); };
};
const auto resume = [](const char *mesa, const char *path) {
    return [=](KitchenBacklog &b) { b.resume(QLatin1String(mesa), QLatin1String(path)); };
};
const auto printerFailed = [](const char *path) { return [=](KitchenBacklog &b) { b.printerFailed(QLatin1String(path)); }; };
const auto printerBack = [](const char *path) { return [=](KitchenBacklog &b) { b.printerBack(QLatin1String(path)); }; };

TEST(KitchenBacklog, EntriesFallDueByTheirPausesAndTheirPrintersTurns)
{
    // Taking an entry already sets its next pause, so a case need not report a new failure: taken
    // at 2 s, it returns 4 s later at 6 s. The doubling runs to 30 + 32 = 62 s, where 64 s is cut
    // to 60 and gives 122 s. A printer's second failure at 100 ms, before its turn at 2 s, neither
    // moves nor lengthens that turn; the one at 2 s does, to 2 + 4 = 6 s.
    const BacklogCase cases[] = {
        {"a failed ticket: 2 s, then 4 s, 8 s ... after each attempt",
         {{0ms, fail("12", "A"), {}},
          {1999ms, nothing, {}},
          {2000ms, nothing, {"12@A"}},
          {5999ms, nothing, {}},
          {6000ms, nothing, {"12@A"}},
          {14000ms, nothing, {"12@A"}}}},
        {"the pause stops growing at 60 s",
         {{0ms, fail("12", "A"), {}},
          {2s, nothing, {"12@A"}},
          {6s, nothing, {"12@A"}},
          {14s, nothing, {"12@A"}},
          {30s, nothing, {"12@A"}},
          {62s, nothing, {"12@A"}},
          {121s, nothing, {}},
          {122s, nothing, {"12@A"}},
          {182s, nothing, {"12@A"}}}},
        {"a failing printer's tables wait for its turn, which grows with each failed turn",
         {{0ms, fail("12", "A"), {}},
          {0ms, fail("14", "A"), {}},
          {0ms, printerFailed("A"), {}},
          {100ms, printerFailed("A"), {}},
          {2s, nothing, {"12@A", "14@A"}},
          {2s, printerFailed("A"), {}},
          {5999ms, nothing, {}},
          {6s, nothing, {"12@A", "14@A"}}}},
        {"a printer back: its tables at once, other printers' not",
         {{0ms, fail("12", "A"), {}},
          {0ms, fail("7", "B"), {}},
          {0ms, printerFailed("A"), {}},
          {500ms, printerBack("A"), {"12@A"}},
          {1s, nothing, {}},
          {2s, nothing, {"7@B"}}}},
        {"a watch falls due like a ticket and ends when its printer is back",
         {{0ms,
           [](KitchenBacklog &b) { b.watch(QStringLiteral("C"), QStringLiteral("ppEscPosEpson"), QStringLiteral("9600")); },
           {}},
          {2s, nothing, {"@C"}},
          {3s, printerBack("C"), {}},
          {60s, nothing, {}}}},
        {"a retry that found its table busy comes back in half a second, its attempt not counted",
         {{0ms, fail("12", "A"), {}},
          {2s, nothing, {"12@A"}},
          {2s,
           [](KitchenBacklog &b) {
               // The lower-case path must still find the entry of "A". Taken again at 2.5 s, it
               // next waits 4 s, until 6.5 s, not the 8 s a counted attempt would bring.
               b.postpone({QStringLiteral("12"), QStringLiteral("a"), 1, {}, {}});
           },
           {}},
          {2499ms, nothing, {}},
          {2500ms, nothing, {"12@A"}},
          {6499ms, nothing, {}},
          {6500ms, nothing, {"12@A"}}}},
        {"tables found pending at start fall due at once, a failing printer's at its turn; a later failure keeps the schedule",
         {{0ms, printerFailed("B"), {}},
          {0ms, resume("12", "A"), {"12@A"}},
          {0ms, resume("7", "B"), {}},
          {0ms, fail("12", "A"), {}},
          {1999ms, nothing, {}},
          {2s, nothing, {"7@B"}},
          {3999ms, nothing, {}},
          {4s, nothing, {"12@A"}}}},
        {"a table printed meanwhile leaves the backlog",
         {{0ms, fail("12", "A"), {}},
          {1s, [](KitchenBacklog &b) { b.done(QStringLiteral("12"), QStringLiteral("a")); }, {}},
          {60s, nothing, {}}}},
    };
    for (const BacklogCase &c : cases) {
        SCOPED_TRACE(c.name);
        const KitchenBacklog::Clock::time_point start{1h};
        KitchenBacklog::Clock::time_point now = start;
        // Holds the clock by reference, so setting now moves the backlog's time; now is declared
        // first and outlives it.
        KitchenBacklog backlog([&now] { return now; });
        for (const Step &step : c.steps) {
            // Set before the action, so that pauses begun by it count from this step.
            now = start + step.at;
            step.act(backlog);
            std::vector<std::string> due;
            // Ends because the clock stands still here while each ticket taken is put off to a
            // later moment.
            while (const auto entry = backlog.takeDue())
                due.push_back(nameOf(*entry));
            EXPECT_EQ(due, step.due) << "at " << step.at.count() << " ms";
        }
    }
}

} // namespace
