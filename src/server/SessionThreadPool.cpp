#include "SessionThreadPool.h"

#include "server/ClientSession.h"
#include "server/EventLoopThread.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <iterator>
#include <unistd.h>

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

} // namespace

// A thread with an event loop, and the session it serves at the moment.
// The session is a child of the thread's context while it runs.
struct SessionThreadPool::Worker {
    EventLoopThread thread{"session-worker"};
    ClientSession *session = nullptr;   // touched only on the worker's thread
};

SessionThreadPool::SessionThreadPool(ModuleConfig config, QByteArray accessKey, int maxIdle)
    : config_(std::move(config)), accessKey_(std::move(accessKey)), maxIdle_(maxIdle)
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
        if (stopping_)
            return;
        std::unique_ptr<Worker> owned;
        if (!idle_.empty()) {
            owned = std::move(idle_.back());
            idle_.pop_back();
        } else {
            try {
                owned = std::make_unique<Worker>();
            } catch (const std::exception &e) {
                // No thread or no descriptor left for it: this connection only is refused.
                qWarning().noquote() << QStringLiteral("connection closed, no thread to serve it: %1").arg(QString::fromLocal8Bit(e.what()));
                ::close(static_cast<int>(socketDescriptor));
                return;
            }
        }
        worker = owned.get();
        busy_.push_back(std::move(owned));
        id = nextSessionId_++;
    }
    worker->thread.post([this, worker, socketDescriptor, id] { openSession(*worker, socketDescriptor, id); });
}

// On the worker's thread.
void SessionThreadPool::openSession(Worker &worker, qintptr socketDescriptor, quint64 id)
{
    Worker *const w = &worker;
    auto *session = new ClientSession(socketDescriptor, id, config_, accessKey_, worker.thread.context());
    if (!session->isValid()) {
        delete session;
        finished_.post([this, w] { sessionFinished(w); });
        return;
    }
    worker.session = session;
    QObject::connect(session, &ClientSession::finished, worker.thread.context(), [this, w, session] {
        w->session = nullptr;
        session->deleteLater();
        finished_.post([this, w] { sessionFinished(w); });
    });
}

void SessionThreadPool::sessionFinished(Worker *worker)
{
    std::unique_ptr<Worker> retired;   // ends its thread after the lock is released
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<Worker> owned = takeOut(busy_, worker);
        if (!owned)
            return;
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

int SessionThreadPool::idleCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(idle_.size());
}

} // namespace comanda::server
