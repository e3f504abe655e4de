#pragma once

// Network receipt printers played by local TCP listeners for the load
// player. Each listener reads the stream as an ESC/POS receipt printer
// does: it answers the real-time status request DLE EOT n at once and the
// print confirmation GS r 1 once everything before it has printed, and
// records every other byte, connection by connection in the order it
// accepted them. It can be switched into the faults a real printer shows
// on a busy evening.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace comanda::load {

enum class PrinterMode {
    Healthy, // accepts and reads everything, prints at once
    Refusing, // not listening: connections are refused
    Stalled, // accepts but reads nothing until it is healthy again
    Dropping, // each new connection is cut (reset) after a few bytes
    PaperOut, // reads and answers status, prints nothing until paper is back
    CoverOpen, // the same with its cover open
};

const char *modeName(PrinterMode mode);

// What a printer answers: the real-time status DLE EOT n (n 1 to 4) in
// `mode`, and the print confirmation GS r 1 once it has printed.
char realTimeStatus(int n, PrinterMode mode);
constexpr char PrintConfirmation = 0x00; // paper present, not near its end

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
    // A printer that does not answer status takes the requests out of the
    // stream (they never print) and answers none of them.
    void setAnswersStatus(bool answers);
    // A printer that holds its print confirmations prints what it receives
    // at once but answers none of them until it lets them go (a slow
    // printer); a sender that hangs up meanwhile is answered never.
    void setHoldsConfirmations(bool holds);

    // Stops listening and reading (after reading what is waiting). What a
    // stopped printer (paper out, cover open) holds stays unprinted.
    void stop();

    // What the printer printed: the bytes of every connection in accept
    // order, without the status requests. A cut connection contributes
    // only the bytes before the cut.
    QByteArray printed() const;
    // What it printed before its last answered print confirmation, of
    // every connection in accept order: what the sender was told printed.
    QByteArray confirmed() const;
    // What each open connection printed that its sender still waits to
    // hear confirmed (after the last confirmation it answered).
    std::vector<QByteArray> awaitingConfirmation() const;
    // Bytes that arrived on cut connections after the cut: sent by the
    // server, never printed.
    QByteArray lost() const;
    // Bytes received while it was stopped and not printed yet.
    qsizetype heldBytes() const;
    int connectionCount() const;
    // Requests received: real-time status, print confirmation.
    int statusRequests() const;
    int confirmationRequests() const;
    // What the printer printed of each connection it cut.
    std::vector<QByteArray> cutConnections() const;
    // Writes every connection, in accept order, to `file`: a line telling
    // when it was accepted (local time, as the server's log has it), whether
    // it was cut, how many requests it answered, then what was printed and,
    // after a cut, what was lost.
    void save(const QString &file) const;

private:
    struct Connection {
        int fd = -1;
        bool dropping = false; // accepted while the printer was dropping
        bool dropped = false;
        QByteArray acceptedAt; // hh:mm:ss.zzz
        QByteArray carry; // the start of a request cut by a read
        QByteArray held; // received, not printed yet
        std::vector<qsizetype> confirmationsDue; // where each pending GS r 1 stands in the data
        qsizetype confirmedUpTo = 0;
        int statusRequests = 0;
        int confirmationRequests = 0;
        int answered = 0;
        QByteArray printed;
        QByteArray lost;
    };

    void run();
    void openListener();
    void closeListener();
    void acceptPending(bool dropping);
    void readFrom(Connection &connection, PrinterMode mode);
    void receive(Connection &connection, QByteArray stream, PrinterMode mode);
    bool takeData(Connection &connection, const QByteArray &data, PrinterMode mode);
    void print(Connection &connection);
    void answer(Connection &connection, char byte);
    void reset(Connection &connection);
    void hangUp(Connection &connection, PrinterMode mode);
    // One part of every connection, in accept order.
    QByteArray joined(QByteArray (*part)(const Connection &)) const;
    int summed(int Connection::*count) const;

    QString name_;
    quint16 port_ = 0;
    int listenFd_ = -1;
    std::atomic<PrinterMode> mode_{PrinterMode::Healthy};
    std::atomic<bool> answersStatus_{true};
    std::atomic<bool> holdsConfirmations_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_; // guards connections_
    std::vector<Connection> connections_;
    std::thread thread_;
};

} // namespace comanda::load
