/*
 * Runs a Qt event loop on its own thread and feeds it tasks through a mailbox. The constructor
 * blocks on a promise until run() has set up the loop and its context object. call() builds on
 * post(), adding a wait and carrying an exception back, and the destructor ends the loop with one
 * last posted task.
 */
#include "EventLoopThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>

namespace comanda::server {

EventLoopThread::EventLoopThread(const char *name) : thread_([this, name] { run(name); })
{
    started_.get_future().wait();
}

EventLoopThread::~EventLoopThread()
{
    post([this] { loop_->quit(); });
    thread_.join();
}

void EventLoopThread::post(std::function<void()> task)
{
    mailbox_.post(std::move(task));
}

void EventLoopThread::call(const std::function<void()> &task)
{
    // Calling this from the loop's own thread would block it waiting for a task only it can run.
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    post([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // Notifying under the lock keeps the caller from returning and destroying these locals
        // while the task still uses them.
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void EventLoopThread::run(const char *name)
{
    pthread_setname_np(pthread_self(), name);
    QEventLoop loop; // gives the thread its event dispatcher
    QObject context;
    loop_ = &loop;
    context_ = &context;
    mailbox_.receive();
    started_.set_value();
    loop.exec();
    mailbox_.stop();
    loop_ = nullptr;
    context_ = nullptr;
    // What was left to delete later goes now, then what lives as long as the thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace comanda::server
