#pragma once

#include "server/SessionState.h"

#include "data/Settings.h"
#include "server/LineReader.h"
#include "server/RequestDispatcher.h"
#include "server/SessionSocket.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <optional>

namespace comanda::server {

// One tablet connection: reads request lines from its socket, answers them
// one after the other on its own thread, and ends its module when the
// connection closes. Lives on the worker thread that serves it.
//
// What a session holds stays bounded whatever the client does: it reads
// its socket (SessionSocket, the descriptor itself) in pieces, only while
// it has no complete line to answer, and stops reading while more than
// rpc::MaxPendingAnswerBytes of answers wait to be sent, going on as the
// client reads them. Until the client has authenticated, a line may hold
// rpc::MaxLineBytesBeforeAuthentication bytes; after it, rpc::MaxLineBytes.
// A longer line ends the connection. An allocation failure ends this
// session only.
//
// Deadlines: a connection that has not authenticated within the limits'
// authentication timeout is closed, and so is one that sent
// AccessGuard::AttemptsPerConnection wrong keys; an attempt from an address
// that keeps sending wrong keys is read only after its pause. An
// authenticated session is closed after the idle timeout, when one is set.
// TCP keep-alive notices a peer that vanished.
class ClientSession : public QObject {
    Q_OBJECT
public:
    ClientSession(qintptr socketDescriptor, quint64 id, const ModuleConfig &config, const QByteArray &accessKey,
                  const data::ConnectionLimits &limits, QObject *parent = nullptr);
    ~ClientSession() override;

    // True when the socket was taken over; false when the descriptor was bad.
    bool isValid() const { return socket_ != nullptr; }
    // Valid sessions only.
    quint64 id() const { return state_->id(); }

    // Closes the connection from the server's side (the server stops).
    void close();
    // Closes a connection that has not authenticated, to make room for a
    // newer one; nothing when it has authenticated meanwhile.
    void evict();

signals:
    // The session has authenticated (once).
    void authenticated();
    // The connection is closed and the session's module ended.
    void finished();

private:
    // Bytes taken from the socket at a time.
    static constexpr qint64 ReadChunk = qint64{256} * 1024;

    void serve();
    bool serveStep();
    bool readMore();
    bool waitForPause();
    void answered();
    bool sendAnswers();
    bool connected() const;
    bool backlogFull() const;
    void refuseLongLine();
    void closeWith(int code, const QString &message);
    void endForLackOfMemory();
    void onDisconnected();
    void end();

    data::ConnectionLimits limits_;
    SessionSocket *socket_ = nullptr;
    std::unique_ptr<SessionState> state_;
    LineReader reader_{rpc::MaxLineBytesBeforeAuthentication};
    std::optional<LineAnswer> answer_; // the line being answered
    QTimer deadline_; // authentication, then idleness
    QTimer pause_; // an address's pause after wrong keys
    bool serving_ = false;
    bool wasAuthenticated_ = false;
    bool ended_ = false;
};

} // namespace comanda::server
