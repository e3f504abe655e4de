#include "SessionThreadPool.h"

#include "server/ClientSession.h"

#include <QMutexLocker>
#include <QThread>

namespace comanda::server {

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
        worker = idle_.isEmpty() ? new Worker : idle_.takeLast();
        busy_.append(worker);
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
    Worker *retired = nullptr;
    {
        QMutexLocker lock(&mutex_);
        if (!busy_.removeOne(worker))
            return;   // already taken down by stopAll()
        if (idle_.size() < maxIdle_)
            idle_.append(worker);
        else
            retired = worker;
    }
    delete retired;
}

void SessionThreadPool::stopAll()
{
    QList<Worker *> workers;
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        workers = busy_ + idle_;
        busy_.clear();
        idle_.clear();
    }
    for (Worker *worker : workers) {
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
        delete worker;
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
