#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

namespace comanda::server {

class LineReader;

// A session's TCP connection, read and written on its descriptor directly
// under Qt's socket notifiers: a request costs the read that brings it and
// the write of its answer, nothing more. What it holds is bounded by its
// owner: it reads only when asked (into the owner's line reader), and it
// keeps of the answers only what the peer has not taken yet (bytesToWrite()).
//
// Lives on the thread that created it; the descriptor is non-blocking and
// closed when the object goes.
class SessionSocket : public QObject {
    Q_OBJECT
public:
    explicit SessionSocket(QObject *parent = nullptr);
    ~SessionSocket() override;

    // Takes the connected descriptor over; false (with errorString()) when
    // it cannot be used.
    bool open(qintptr descriptor);
    QString errorString() const { return error_; }
    QHostAddress peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }

    bool isConnected() const { return fd_ >= 0 && !closing_; }

    // Reads what has arrived, at most `most` bytes, into `reader`; the
    // bytes read (0 when nothing is there now). The peer's end of the
    // connection (or a failure) closes it: disconnected() follows. After a
    // read that took less than it had room for, everything that had arrived
    // was taken: the next read waits for readyRead() rather than asking the
    // system in vain.
    qint64 readInto(LineReader &reader, qint64 most);
    // Whether reading is wanted: readyRead() comes only while it is.
    void setReading(bool wanted);

    // Sends `bytes` as far as the peer takes them now; the rest waits and
    // goes as it takes more (bytesWritten() each time).
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const { return pending_.size() - sent_; }
    // Sends what waits as far as the peer takes it now.
    void flush();

    // Closes at once; what waits to be sent is dropped. No signal.
    void abort();
    // Closes once what waits has been sent (disconnected() then).
    void disconnectFromHost();

signals:
    void readyRead();
    void bytesWritten();
    void disconnected();

private:
    void sendPending();
    void lost();
    void closeDescriptor();

    int fd_ = -1;
    QSocketNotifier *readNotifier_ = nullptr; // children; let go later when closed, as
    QSocketNotifier *writeNotifier_ = nullptr; // one of them may be telling of its descriptor
    QByteArray pending_; // answers not yet taken by the peer, from sent_ on
    qsizetype sent_ = 0;
    QHostAddress peerAddress_;
    quint16 peerPort_ = 0;
    QString error_;
    bool closing_ = false; // disconnectFromHost(): nothing more is read
    bool reading_ = true;
    bool drained_ = false; // the last read took all there was
};

} // namespace comanda::server
