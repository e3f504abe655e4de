#pragma once

// Real endpoints for the printer driver's tests: a TCP printer that records
// what it receives, a listener that never accepts, a pseudo-terminal pair
// standing in for a serial printer.

#include "common/Error.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace comanda::printing::test {

using namespace std::chrono_literals;

// The bytes of a string literal, NULs included.
template <size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// A row of a table of test cases; its name shows in the test output.
struct NamedCase {
    const char *name;
};

inline void PrintTo(const NamedCase &row, std::ostream *os)
{
    *os << row.name;
}

// The text of the comanda::Error a call raises; empty when it raises none.
template <typename Call>
QString errorOf(Call &&call)
{
    try {
        call();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// A network printer on a loopback port: accepts connections one after the
// other on a thread of its own and keeps what each connection sent.
class TcpSink {
public:
    TcpSink();
    ~TcpSink();

    quint16 port() const { return port_; }

    // The data of the first `count` connections, each once it has closed;
    // fewer when they do not come within `limit`.
    std::vector<QByteArray> connections(size_t count, std::chrono::milliseconds limit = 20s);

private:
    void run();

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QByteArray> received_;
    std::thread thread_;
};

// A listener whose queue of pending connections is full and which never
// accepts: a connection attempt to it gets no answer, like an unreachable
// printer's.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();

    quint16 port() const { return port_; }
    // False when the system answered the filling connection some other way.
    bool ready() const { return ready_; }

private:
    int fd_ = -1;
    std::vector<int> fillers_;
    quint16 port_ = 0;
    bool ready_ = false;
};

// A pseudo-terminal pair: the driver writes to the device path, the test
// reads from the other side.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();

    bool isValid() const { return master_ >= 0; }
    QString devicePath() const { return path_; }

    // Whatever arrives within `limit`, stopping early once `expected` bytes came.
    QByteArray read(qsizetype expected, std::chrono::milliseconds limit = 5s);

    // The output speed the other side configured.
    int speed() const;

private:
    int master_ = -1;
    QString path_;
};

} // namespace comanda::printing::test
