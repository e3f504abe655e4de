#pragma once

#include "server/ModuleConfig.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <memory>
#include <vector>

class QThread;

namespace comanda::server {

// Serves every connection on a worker thread of its own. Threads whose
// session has ended wait for the next connection; up to `maxIdle` of them
// are kept, the others end. There is no upper limit on busy threads.
class SessionThreadPool : public QObject {
    Q_OBJECT
public:
    SessionThreadPool(ModuleConfig config, QByteArray accessKey, int maxIdle = 10, QObject *parent = nullptr);
    ~SessionThreadPool() override;

    // Starts a session for an accepted connection (call from the listener's thread).
    void startSession(qintptr socketDescriptor);

    // Closes every session (waiting for a request under way to finish) and
    // ends every thread.
    void stopAll();

    int busyCount() const;
    int idleCount() const;

private:
    struct Worker;
    void sessionFinished(Worker *worker);

    ModuleConfig config_;
    QByteArray accessKey_;
    int maxIdle_;
    quint64 nextSessionId_ = 1;
    mutable QMutex mutex_;
    // Every worker is owned by exactly one of the lists; the tasks queued on
    // a worker's thread refer to it, and it is destroyed only once none of
    // them can run any more.
    std::vector<std::unique_ptr<Worker>> idle_;
    std::vector<std::unique_ptr<Worker>> busy_;
    bool stopping_ = false;
};

} // namespace comanda::server
