#pragma once

#include <QString>
#include <QStringList>

namespace comanda::test {

// What a program run to its end gave back.
struct ProgramResult {
    bool started = false;
    int exitCode = -1;      // -1 when it did not exit normally
    QString output;         // standard output and error, interleaved
};

// Runs a program to its end, waiting for it. Started with posix_spawn
// rather than QProcess: QProcess's child runs on its parent's memory
// (vfork) behind ThreadSanitizer's back, which then loses track of the
// starting thread's locks; the test processes run under it too
// (docs/sanitizers.md).
ProgramResult runProgram(const QString &program, const QStringList &arguments);

} // namespace comanda::test
