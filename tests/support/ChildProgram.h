#pragma once

class QProcess;

namespace comanda::test {

// Makes `process` start its program with nothing of this process open but
// its standard input, output and error. The embedded database engine leaves
// the descriptors of the database files it opens inheritable, and each
// holds the file's lock: a program started while the server of a test has
// a database open would keep that lock for as long as it runs, and the
// next attachment that opens the file afresh would be refused ("Database
// already opened with engine instance, incompatible with current").
void startWithoutOpenFiles(QProcess &process);

} // namespace comanda::test
