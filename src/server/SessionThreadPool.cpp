#include "SessionThreadPool.h"

#include "server/ClientSession.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <iterator>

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
// `context` lives on the thread; the session is its child while it runs.
struct SessionThreadPool::Worker {
    QThread thread;
    QObject *context = nullptr;
    ClientSession *session = nullptr;   // touched only on the worker's thread

    Worker()
    {
        context = new QObject;
        context->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.setObjectName(QStringLiteral("session-worker"));
        thread.start();
    }
    ~Worker()
    {
        thread.quit();
        thread.wait();
    }
};

SessionThreadPool::SessionThreadPool(ModuleConfig config, QByteArray accessKey, int maxIdle, QObject *parent)
    : QObject(parent), config_(std::move(config)), accessKey_(std::move(accessKey)), maxIdle_(maxIdle)
{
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
        QMutexLocker lock(&mutex_);
        if (stopping_)
            return;
        std::unique_ptr<Worker> owned;
        if (idle_.empty()) {
            owned = std::make_unique<Worker>();
        } else {
            owned = std::move(idle_.back());
            idle_.pop_back();
        }
        worker = owned.get();
        busy_.push_back(std::move(owned));
        id = nextSessionId_++;
    }
    const ModuleConfig config = config_;
    const QByteArray key = accessKey_;
    QMetaObject::invokeMethod(worker->context, [this, worker, socketDescriptor, id, config, key] {
        auto *session = new ClientSession(socketDescriptor, id, config, key, worker->context);
        if (!session->isValid()) {
            delete session;
            QMetaObject::invokeMethod(this, [this, worker] { sessionFinished(worker); }, Qt::QueuedConnection);
            return;
        }
        worker->session = session;
        connect(session, &ClientSession::finished, worker->context, [this, worker, session] {
            worker->session = nullptr;
            session->deleteLater();
            QMetaObject::invokeMethod(this, [this, worker] { sessionFinished(worker); }, Qt::QueuedConnection);
        });
    }, Qt::QueuedConnection);
}

void SessionThreadPool::sessionFinished(Worker *worker)
{
    std::unique_ptr<Worker> retired;   // ends its thread after the lock is released
    {
        QMutexLocker lock(&mutex_);
        std::unique_ptr<Worker> owned = takeOut(busy_, worker);
        if (!owned)
            return;   // already taken down by stopAll()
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
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        workers = std::move(busy_);
        busy_.clear();
        std::move(idle_.begin(), idle_.end(), std::back_inserter(workers));
        idle_.clear();
    }
    for (std::unique_ptr<Worker> &owned : workers) {
        Worker *worker = owned.get();
        // Runs on the worker's thread once its current request is answered.
        QMetaObject::invokeMethod(worker->context, [worker] {
            if (worker->session) {
                ClientSession *session = worker->session;
                worker->session = nullptr;
                session->disconnect();
                session->close();
                delete session;
            }
        }, Qt::BlockingQueuedConnection);
        owned.reset();
    }
    QMutexLocker lock(&mutex_);
    stopping_ = false;
}

int SessionThreadPool::busyCount() const
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(busy_.size());
}

int SessionThreadPool::idleCount() const
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(idle_.size());
}

} // namespace comanda::server
