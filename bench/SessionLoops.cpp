/*
 * Puts a line server under load from many client threads at once, and builds an answering function
 * for such a server. runSessionLoops starts one thread per session, and three latches mark the
 * phases: all set up, all released, all finished. Each thread writes to its own latency list and
 * first-call slot, so the error count is the one result that has to be atomic. The lists are
 * merged after the threads are joined.
 */
#include "SessionLoops.h"

#include "BenchSupport.h"
#include "RawFirebird.h"

#include <atomic>
#include <latch>
#include <thread>
#include <sys/resource.h>

namespace comanda::bench {

namespace {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The process's CPU time and context switches so far.
struct Usage {
    double cpuSeconds = 0;
    long contextSwitches = 0;

    static Usage now()
    {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        const auto seconds = [](const timeval &t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
        };
        return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
    }
};

bool answered(const QByteArray &answer)
{
    return !answer.isEmpty() && !answer.contains("\"error\"");
}

// One tablet: its set-up and first call, then (after `go`) its loop; it
// closes its connection once every tablet's loop is over (`looped`).
void tablet(const LoopPlan &plan, std::latch &ready, std::latch &go, std::latch &looped, std::vector<double> &latencies,
            double &firstCall, std::atomic<int> &errors)
{
    // Declared after the client, so it is destroyed first: the thread waits here with its
    // connection still open. As a destructor it also runs on the early returns below; a failed
    // tablet that did not count down would leave all the others waiting forever.
    struct Looped {
        std::latch &latch;
        ~Looped()
        {
            latch.count_down();
            latch.wait();
        }
    };
    const auto t0 = Clock::now();
    LineClient client(plan.port);
    bool ok = true;
    // After the first bad answer `ok` stops the remaining lines from being sent, but the thread
    // still reaches both latches.
    for (const QByteArray &line : plan.setup)
        ok = ok && answered(client.roundTrip(line));
    ok = ok && answered(client.roundTrip(plan.lines.back()));
    firstCall = msSince(t0);
    ready.count_down();
    go.wait();
    const Looped end{looped};
    if (!ok) {
        ++errors;
        return;
    }
    latencies.reserve(static_cast<size_t>(plan.calls));
    for (int i = 0; i < plan.calls; ++i) {
        const auto start = Clock::now();
        // Calls take the lines in turn: with two lines, calls 0, 2, 4 send the first and 1, 3, 5
        // the second. `lines` must not be empty. A failed call records no latency and ends the
        // loop, so a tablet adds at most one error.
        if (!answered(client.roundTrip(plan.lines[static_cast<size_t>(i) % plan.lines.size()]))) {
            ++errors;
            return;
        }
        latencies.push_back(msSince(start));
    }
}

} // namespace

LoopRun runSessionLoops(const LoopPlan &plan)
{
    const auto count = static_cast<size_t>(plan.sessions);
    std::vector<std::vector<double>> latencies(count);
    LoopRun run;
    run.firstCallMs.assign(count, 0.0);
    std::atomic<int> errors{0};
    std::latch ready(plan.sessions);
    std::latch go(1);
    // One more than the sessions, because this thread arrives too and so learns when the slowest
    // loop is over.
    std::latch looped(plan.sessions + 1);
    std::vector<std::thread> tablets;
    for (size_t s = 0; s < count; ++s)
        tablets.emplace_back([&, s] { tablet(plan, ready, go, looped, latencies[s], run.firstCallMs[s], errors); });
    // Connecting and authenticating are finished here, so they stay out of the time and CPU
    // figures.
    ready.wait();
    const Usage before = Usage::now();
    const auto start = Clock::now();
    go.count_down();
    looped.arrive_and_wait();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage after = Usage::now();
    run.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    run.contextSwitches = after.contextSwitches - before.contextSwitches;
    for (auto &t : tablets)
        t.join();
    for (const auto &l : latencies)
        run.latenciesMs.insert(run.latenciesMs.end(), l.begin(), l.end());
    run.errors = errors.load();
    return run;
}

FloorAnswerMaker advanceEcho(const QString &databasePath)
{
    return [databasePath]() -> FloorAnswer {
        // Made anew for each call of the maker; the returned function shares ownership, which
        // keeps the attachment and its prepared statement alive between lines.
        auto database = std::make_shared<RawDatabase>(databasePath);
        auto advance = std::make_shared<RawStatement>(*database, RawAdvanceSql);
        return [database, advance](const QByteArray &line) {
            if (line.contains("ValorAdiantamento"))
                advance->firstDouble(3);
            return line;
        };
    };
}

} // namespace comanda::bench
