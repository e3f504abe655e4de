#include "SessionThreadPool.h"

#include "server/ClientSession.h"
#include "server/EventLoopThread.h"
#include "server/JsonRpc.h"
#include "server/SocketOptions.h"

#include <QDebug>
#include <QJsonValue>

#include <algorithm>
#include <exception>
#include <iterator>
#include <unistd.h>
#include <utility>

namespace comanda::server {

namespace {

// Takes `item` out of `list`; empty when it is not there.
template <typename T>
std::unique_ptr<T> takeOut(std::vector<std::unique_ptr<T>> &list, const T *item)
{
    const auto it = std::find_if(list.begin(), list.end(), [item](const auto &owned) { return owned.get() == item; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}

void logRefusals(const EventTally::Count &count)
{
    qWarning().noquote() << QStringLiteral("connections refused: %1 since %2 (%3)")
                                .arg(count.events)
                                .arg(count.since.toString(QStringLiteral("HH:mm:ss")), count.kind);
}

} // namespace

// A thread with an event loop, and the session it serves at the moment.
// The session is a child of the thread's context while it runs.
struct SessionThreadPool::Worker {
    EventLoopThread thread{"session-worker"};
    ClientSession *session = nullptr; // touched only on the worker's thread
    quint64 sessionId = 0; // under the pool's lock
    bool evicting = false; // under the pool's lock
};

SessionThreadPool::SessionThreadPool(ModuleConfig config, QByteArray accessKey, const data::ConnectionLimits &limits, int maxIdle)
    : config_(std::move(config)), accessKey_(std::move(accessKey)), limits_(limits), maxIdle_(maxIdle)
{
    finished_.receive();
}

SessionThreadPool::~SessionThreadPool()
{
    stopAll();
}

void SessionThreadPool::startSession(qintptr socketDescriptor)
{
    Worker *worker = nullptr;
    quint64 id = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(static_cast<int>(socketDescriptor));
            return;
        }
        if (const std::optional<QString> refusal = admit()) {
            refuse(socketDescriptor, *refusal, *refusal);
            return;
        }
        std::unique_ptr<Worker> owned = takeWorker(socketDescriptor);
        if (!owned)
            return;
        worker = owned.get();
        id = nextSessionId_++;
        worker->sessionId = id;
        busy_.push_back(std::move(owned));
        // cppcheck-suppress danglingLifetime ; `worker` is owned by busy_ from the line above, not by the local
        unauthenticated_.push_back(worker);
    }
    worker->thread.post([this, worker, socketDescriptor, id] { openSession(*worker, socketDescriptor, id); });
}

// Whether one more connection may be served (under the lock). When the
// server is full, or as many connections as may wait to authenticate do,
// the oldest of those is closed to make room; the sessions being closed
// so are few and gone within moments, so they do not count, up to a bound.
std::optional<QString> SessionThreadPool::admit()
{
    const bool full = std::ssize(busy_) - evicting_ >= limits_.maxConnections;
    if (full || std::ssize(unauthenticated_) >= limits_.maxUnauthenticated) {
        if (unauthenticated_.empty() || evicting_ >= limits_.maxUnauthenticated)
            return QStringLiteral("Server busy: it serves at most %1 connections at once").arg(limits_.maxConnections);
        evictOldestUnauthenticated();
    }
    // What the limits were sized for at start, checked against what is open
    // now: the limit may have been lowered since, or other parts hold more.
    if (openDescriptorCount() + 2 * DescriptorsPerSession > openFileLimit())
        return QStringLiteral("Server busy: no resources for another connection");
    return std::nullopt;
}

// An idle worker, or a new one; when no thread can be made, the connection
// is refused and nothing is returned.
std::unique_ptr<SessionThreadPool::Worker> SessionThreadPool::takeWorker(qintptr socketDescriptor)
{
    if (!idle_.empty()) {
        std::unique_ptr<Worker> owned = std::move(idle_.back());
        idle_.pop_back();
        return owned;
    }
    try {
        return std::make_unique<Worker>();
    } catch (const std::exception &e) {
        refuse(socketDescriptor, QStringLiteral("Server busy: no resources for another connection"),
               QStringLiteral("no thread could be made: %1").arg(QString::fromLocal8Bit(e.what())));
        return nullptr;
    }
}

// Under the lock: the oldest session still waiting to authenticate is
// closed on its thread; it no longer counts as waiting.
void SessionThreadPool::evictOldestUnauthenticated()
{
    Worker *oldest = unauthenticated_.front();
    unauthenticated_.pop_front();
    oldest->evicting = true;
    ++evicting_;
    const quint64 id = oldest->sessionId;
    oldest->thread.post([oldest, id] {
        if (oldest->session && oldest->session->id() == id)
            oldest->session->evict();
    });
}

// Sends the client `message` and closes the connection; the log counts the
// refusals by `reason`.
void SessionThreadPool::refuse(qintptr socketDescriptor, const QString &message, const QString &reason)
{
    refuseConnection(socketDescriptor, rpc::encodeLine(rpc::errorResponse(QJsonValue::Null, rpc::ServerBusy, message)));
    if (const auto count = refusals_.note(reason))
        logRefusals(*count);
}

// On the worker's thread.
void SessionThreadPool::openSession(Worker &worker, qintptr socketDescriptor, quint64 id)
{
    Worker *const w = &worker;
    auto *session = new ClientSession(socketDescriptor, id, config_, accessKey_, limits_, worker.thread.context());
    if (!session->isValid()) {
        delete session;
        finished_.post([this, w] { sessionFinished(w); });
        return;
    }
    worker.session = session;
    QObject::connect(session, &ClientSession::authenticated, worker.thread.context(),
                     [this, w, id] { finished_.post([this, w, id] { sessionAuthenticated(w, id); }); });
    QObject::connect(session, &ClientSession::finished, worker.thread.context(), [this, w, session] {
        w->session = nullptr;
        session->deleteLater();
        finished_.post([this, w] { sessionFinished(w); });
    });
}

void SessionThreadPool::sessionAuthenticated(Worker *worker, quint64 id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (worker->sessionId == id)
        stopWaiting(worker);
}

void SessionThreadPool::stopWaiting(Worker *worker)
{
    const auto it = std::find(unauthenticated_.begin(), unauthenticated_.end(), worker);
    if (it != unauthenticated_.end())
        unauthenticated_.erase(it);
}

void SessionThreadPool::sessionFinished(Worker *worker)
{
    std::unique_ptr<Worker> retired; // ends its thread after the lock is released
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<Worker> owned = takeOut(busy_, worker);
        if (!owned)
            return;
        stopWaiting(worker);
        owned->sessionId = 0;
        if (std::exchange(owned->evicting, false))
            --evicting_;
        if (std::ssize(idle_) < maxIdle_)
            idle_.push_back(std::move(owned));
        else
            retired = std::move(owned);
    }
}

void SessionThreadPool::stopAll()
{
    std::vector<std::unique_ptr<Worker>> workers;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        workers = std::move(busy_);
        busy_.clear();
        std::move(idle_.begin(), idle_.end(), std::back_inserter(workers));
        idle_.clear();
        unauthenticated_.clear();
        evicting_ = 0;
    }
    for (std::unique_ptr<Worker> &owned : workers) {
        Worker *worker = owned.get();
        // Runs on the worker's thread once its current request is answered.
        worker->thread.call([worker] {
            if (ClientSession *session = std::exchange(worker->session, nullptr)) {
                session->disconnect();
                session->close();
                delete session;
            }
        });
        owned.reset();
    }
    // The ended sessions' notices name workers that are gone now (and whose
    // addresses a new worker may take).
    finished_.discard();
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

int SessionThreadPool::busyCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(busy_.size());
}

int SessionThreadPool::unauthenticatedCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(unauthenticated_.size());
}

void SessionThreadPool::logDue(bool all)
{
    for (const EventTally::Count &count : all ? refusals_.rest() : refusals_.due())
        logRefusals(count);
    config_.access->logDue(all);
}

int SessionThreadPool::idleCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(idle_.size());
}

} // namespace comanda::server
