#pragma once

#include <QString>
#include <QStringList>

class QProcess;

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

// Makes `process` start its program with nothing of this process open but
// its standard input, output and error. The embedded database engine leaves
// the descriptors of the database files it opens inheritable, and each
// holds the file's lock: a program started while the server of a test has
// a database open would keep that lock for as long as it runs, and the
// next attachment that opens the file afresh would be refused ("Database
// already opened with engine instance, incompatible with current").
void startWithoutOpenFiles(QProcess &process);

} // namespace comanda::test
