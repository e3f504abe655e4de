#pragma once

#include "server/ModuleConfig.h"
#include "server/TaskMailbox.h"

#include <QByteArray>
#include <memory>
#include <mutex>
#include <vector>

namespace comanda::server {

// Serves every connection on a worker thread of its own. Threads whose
// session has ended wait for the next connection; up to `maxIdle` of them
// are kept, the others end. There is no upper limit on busy threads.
// Create, use and destroy it on one thread with an event loop (the
// listener's); its workers tell it there of the sessions that end.
class SessionThreadPool {
public:
    SessionThreadPool(ModuleConfig config, QByteArray accessKey, int maxIdle = 10);
    ~SessionThreadPool();

    SessionThreadPool(const SessionThreadPool &) = delete;
    SessionThreadPool &operator=(const SessionThreadPool &) = delete;

    // Starts a session for an accepted connection (call from the listener's thread).
    void startSession(qintptr socketDescriptor);

    // Closes every session (waiting for a request under way to finish) and
    // ends every thread.
    void stopAll();

    int busyCount() const;
    int idleCount() const;

private:
    struct Worker;
    void openSession(Worker &worker, qintptr socketDescriptor, quint64 id);
    void sessionFinished(Worker *worker);

    ModuleConfig config_;
    QByteArray accessKey_;
    int maxIdle_;
    quint64 nextSessionId_ = 1;
    mutable std::mutex mutex_;
    // Every worker is owned by exactly one of the lists; the tasks queued on
    // a worker's thread refer to it, and it is destroyed only once none of
    // them can run any more.
    std::vector<std::unique_ptr<Worker>> idle_;
    std::vector<std::unique_ptr<Worker>> busy_;
    bool stopping_ = false;
    TaskMailbox finished_;   // sessionFinished() calls from the workers
};

} // namespace comanda::server
