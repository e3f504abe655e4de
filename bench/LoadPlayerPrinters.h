#pragma once

// Network receipt printers played by local TCP listeners for the load
// player. Each listener records every byte it receives, connection by
// connection in the order it accepted them, and can be switched into the
// faults a real printer shows on a busy evening.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace comanda::load {

enum class PrinterMode {
    Healthy,    // accepts and reads everything
    Refusing,   // not listening: connections are refused
    Stalled,    // accepts but reads nothing until it is healthy again
    Dropping,   // each new connection is cut (reset) after a few bytes
};

const char *modeName(PrinterMode mode);

// One printer on 127.0.0.1 with a port of its own that it keeps across
// modes (refusing closes the listening socket, healing binds it again).
class PrinterListener {
public:
    // A dropping printer cuts a connection right after the line that names
    // the table ("MESA: ..."), so a cut ticket still tells whose it was, or
    // after this many bytes when no such line comes.
    static constexpr qsizetype DropAfterBytes = 512;

    explicit PrinterListener(QString name);
    ~PrinterListener();

    PrinterListener(const PrinterListener &) = delete;
    PrinterListener &operator=(const PrinterListener &) = delete;

    const QString &name() const { return name_; }
    quint16 port() const { return port_; }
    // The station path that reaches it: "TCP:127.0.0.1:<port>".
    QString path() const;

    void setMode(PrinterMode mode);
    PrinterMode mode() const { return mode_.load(); }

    // Stops listening and reading (after reading what is waiting).
    void stop();

    // What the printer printed: the bytes of every connection in accept
    // order. A cut connection contributes only the bytes before the cut.
    QByteArray printed() const;
    // Bytes that arrived on cut connections after the cut: sent by the
    // server, never printed.
    QByteArray lost() const;
    int connectionCount() const;
    // What the printer printed of each connection it cut.
    std::vector<QByteArray> cutConnections() const;
    // Writes every connection, in accept order, to `file`: a line telling
    // when it was accepted (local time, as the server's log has it), whether
    // it was cut, then what was printed and, after a cut, what was lost.
    void save(const QString &file) const;

private:
    struct Connection {
        int fd = -1;
        bool dropping = false;   // accepted while the printer was dropping
        bool dropped = false;
        QByteArray acceptedAt;   // hh:mm:ss.zzz
        QByteArray printed;
        QByteArray lost;
    };

    void run();
    void openListener();
    void closeListener();
    void acceptPending(bool dropping);
    void readFrom(Connection &connection);
    void cut(Connection &connection);
    // One part of every connection, in accept order.
    QByteArray joined(QByteArray Connection::*part) const;

    QString name_;
    quint16 port_ = 0;
    int listenFd_ = -1;
    std::atomic<PrinterMode> mode_{PrinterMode::Healthy};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;   // guards connections_
    std::vector<Connection> connections_;
    std::thread thread_;
};

} // namespace comanda::load
