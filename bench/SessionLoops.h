#pragma once

// Many tablets calling in a loop at once, and what the floor server answers
// them: each line echoed back, running the advance-payment statement through
// Firebird's own client API for the lines that ask for it.

#include "BenchSupport.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace comanda::bench {

struct LoopRun {
    std::vector<double> latenciesMs; // every call of every session
    std::vector<double> firstCallMs; // connect, authenticate, first call
    int errors = 0;
    double seconds = 0; // the loops only
    // The whole process's CPU time and context switches during the loops
    // (the tablets' own included).
    double cpuSeconds = 0;
    long contextSwitches = 0;
};

// What each simulated tablet sends: `setup` lines once (authentication),
// then `calls` alternating between `lines`, all tablets starting at once.
struct LoopPlan {
    quint16 port = 0;
    int sessions = 200;
    int calls = 100;
    std::vector<QByteArray> setup;
    std::vector<QByteArray> lines;
};

// Runs the plan: an answer that is missing or carries "error" counts as an
// error.
LoopRun runSessionLoops(const LoopPlan &plan);

// The advance-payment statement as the floor runs it (Firebird's own API).
constexpr const char *RawAdvanceSql = "SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=? AND STATUS='A'";

// What a floor connection answers to the tablets of the loops: the line
// itself, after running the advance-payment statement through Firebird's
// own client API (an attachment per connection, the statement prepared
// once, in its long read-only read-committed transaction) when the line
// asks for it.
FloorAnswerMaker advanceEcho(const QString &databasePath);

} // namespace comanda::bench
