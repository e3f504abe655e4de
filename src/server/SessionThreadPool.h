#pragma once

#include "data/Settings.h"
#include "server/EventTally.h"
#include "server/ModuleConfig.h"
#include "server/TaskMailbox.h"

#include <QByteArray>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace comanda::server {

// Serves every connection on a worker thread of its own. Threads whose
// session has ended wait for the next connection; up to `maxIdle` of them
// are kept, the others end.
//
// Admission, decided before a thread or descriptor is made for a
// connection: at most `limits.maxConnections` are served at once, and a
// connection over that is refused with one error line. Of those, at most
// `limits.maxUnauthenticated` may wait to authenticate: a newer connection
// closes the oldest of them, so a real tablet gets in while a flood of
// connections lasts. A connection is also refused while the process has
// fewer than `DescriptorsPerSession` descriptors free, so that no thread or
// event pipe ever fails to be made. Refusals are logged once a minute with
// their count.
//
// Create, use and destroy it on one thread with an event loop (the
// listener's); its workers tell it there of the sessions that end.
class SessionThreadPool {
public:
    // Descriptors a session may need: its socket, its thread's two event
    // descriptors, its database attachment and one to spare.
    static constexpr int DescriptorsPerSession = 5;

    SessionThreadPool(ModuleConfig config, QByteArray accessKey, const data::ConnectionLimits &limits = {}, int maxIdle = 10);
    ~SessionThreadPool();

    SessionThreadPool(const SessionThreadPool &) = delete;
    SessionThreadPool &operator=(const SessionThreadPool &) = delete;

    // Starts a session for an accepted connection, or refuses it (call from
    // the listener's thread).
    void startSession(qintptr socketDescriptor);

    // Closes every session (waiting for a request under way to finish) and
    // ends every thread.
    void stopAll();

    // Logs the counts of refused connections and wrong keys whose minute
    // has passed (call about once a minute), or all of them (`all`).
    void logDue(bool all = false);

    int busyCount() const;
    int idleCount() const;
    int unauthenticatedCount() const;

private:
    struct Worker;

    // Under the lock: nothing when one more connection may be served, else
    // what to tell its client.
    std::optional<QString> admit();
    std::unique_ptr<Worker> takeWorker(qintptr socketDescriptor);
    void evictOldestUnauthenticated();
    void refuse(qintptr socketDescriptor, const QString &message, const QString &reason);
    void openSession(Worker &worker, qintptr socketDescriptor, quint64 id);
    void sessionAuthenticated(Worker *worker, quint64 id);
    // Under the lock: `worker` no longer waits to authenticate.
    void stopWaiting(Worker *worker);
    void sessionFinished(Worker *worker);

    ModuleConfig config_;
    QByteArray accessKey_;
    data::ConnectionLimits limits_;
    int maxIdle_;
    quint64 nextSessionId_ = 1;
    mutable std::mutex mutex_;
    // Every worker is owned by exactly one of the lists; the tasks queued on
    // a worker's thread refer to it, and it is destroyed only once none of
    // them can run any more.
    std::vector<std::unique_ptr<Worker>> idle_;
    std::vector<std::unique_ptr<Worker>> busy_;
    std::deque<Worker *> unauthenticated_; // busy workers whose session has not authenticated, oldest first
    qsizetype evicting_ = 0; // busy workers whose session is being closed to make room
    bool stopping_ = false;
    EventTally refusals_;
    TaskMailbox finished_; // sessionFinished() calls from the workers
};

} // namespace comanda::server
