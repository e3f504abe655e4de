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

// The inverted double-size bar that opens a reprint on an ESC/POS printer
// (GS B 1, expanded, expanded and double height, the word centred; code
// page 852 prints "Ã" as "A").
inline const QByteArray ReprintOnPaper = QByteArray("\x1d\x42\x01\x1b!\x20\x1b!\x30") + "      REIMPRESSAO";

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

// A receipt printer that answers as ESC/POS printers do, on a loopback TCP
// port or behind a pseudo-terminal (a serial printer): the real-time status
// requests DLE EOT 1 to 4 at once, GS r 1 once everything before it is
// processed, and only while it is ready. What it prints (every byte that is
// no status request, while it is ready) is kept; bytes that reach it while
// it is stopped are lost, as they would be on no paper.
class AnsweringPrinter {
public:
    enum class Transport { Tcp, Serial };
    enum class State {
        Ready,
        PaperOut, // offline, stopped by the paper end, the roll sensor empty
        CoverOpen, // offline, cover open
        Offline, // offline for no cause it names
        Silent, // prints, answers nothing
        Garbled, // prints, answers every request with 0xFF
        NoConfirmation, // prints and answers its status, never GS r 1 (a model that cannot confirm)
        NearEnd, // as Ready, its roll sensor reporting the paper near its end
    };

    explicit AnsweringPrinter(Transport transport);
    ~AnsweringPrinter();

    // The station's CAMINHO: "TCP:127.0.0.1:port" or the pseudo-terminal's device.
    QString path() const;
    // What errors call the printer: "TCP:127.0.0.1:port" or the device.
    QString name() const { return path(); }

    void setState(State state);
    // The next GS r 1 is not answered: the connection is dropped instead
    // (TCP), the request left unanswered (serial), after the bytes before it
    // were printed.
    void dropAtNextConfirmation();

    QByteArray paper() const;
    int statusRequests() const;
    int confirmations() const; // GS r 1 answered
    // Waits until the paper holds `text` `count` times; false after `limit`.
    bool waitForPaper(const QByteArray &text, int count, std::chrono::milliseconds limit = 20s) const;

private:
    void run();
    void serve(int fd);
    // Takes bytes in, returns the answers to send; `drop` set when the
    // connection is to be dropped.
    QByteArray feed(const QByteArray &bytes, bool &drop);
    QByteArray answerTo(int n) const;

    Transport transport_;
    int fd_ = -1; // the listening socket or the pseudo-terminal's master
    quint16 port_ = 0;
    QString device_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    State state_ = State::Ready;
    bool dropAtConfirmation_ = false;
    QByteArray pending_; // an incomplete command at the end of the last read
    QByteArray paper_;
    int statusRequests_ = 0;
    int confirmations_ = 0;
    std::thread thread_;
};

} // namespace comanda::printing::test
