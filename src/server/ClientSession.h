#pragma once

#include "server/SessionState.h"

#include "server/LineReader.h"
#include "server/RequestDispatcher.h"

#include <QByteArray>
#include <QObject>
#include <optional>

class QTcpSocket;

namespace comanda::server {

// One tablet connection: reads request lines from its socket, answers them
// one after the other on its own thread, and ends its module when the
// connection closes. Lives on the worker thread that serves it.
//
// What a session holds stays bounded whatever the client does: it reads
// its socket in pieces of ReadChunk bytes, one line at a time (a line over
// rpc::MaxLineBytes ends the connection), and stops reading while more
// than rpc::MaxPendingAnswerBytes of answers wait to be sent, going on as
// the client reads them. An allocation failure ends this session only.
class ClientSession : public QObject {
    Q_OBJECT
public:
    ClientSession(qintptr socketDescriptor, quint64 id, const ModuleConfig &config, const QByteArray &accessKey,
                  QObject *parent = nullptr);
    ~ClientSession() override;

    // True when the socket was taken over; false when the descriptor was bad.
    bool isValid() const { return socket_ != nullptr; }

    // Closes the connection from the server's side (the server stops).
    void close();

signals:
    // The connection is closed and the session's module ended.
    void finished();

private:
    // Bytes taken from the socket at a time, and the most the socket
    // buffers unread.
    static constexpr qint64 ReadChunk = 256 * 1024;

    void serve();
    bool serveStep();
    bool sendAnswers();
    bool connected() const;
    bool backlogFull() const;
    void refuseLongLine();
    void endForLackOfMemory();
    void onDisconnected();
    void end();

    QTcpSocket *socket_ = nullptr;
    std::unique_ptr<SessionState> state_;
    LineReader reader_;
    std::optional<LineAnswer> answer_;   // the line being answered
    bool serving_ = false;
    bool ended_ = false;
};

} // namespace comanda::server
