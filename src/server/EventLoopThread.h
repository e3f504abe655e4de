#pragma once

#include "server/TaskMailbox.h"

#include <functional>
#include <future>
#include <thread>

class QEventLoop;
class QObject;

namespace comanda::server {

// A thread of its own running a Qt event loop, and the work other threads
// hand to it. Work is handed over through a TaskMailbox and the thread is
// joined at the end, so whatever a task or the thread itself touched is
// ordered before what the owner does next.
class EventLoopThread {
public:
    // Starts the thread and waits until its event loop is set up (so the
    // descriptors it holds are open when this returns); `name` (at most 15
    // characters) is what system tools show. Raises std::system_error when
    // no thread can be made.
    explicit EventLoopThread(const char *name);
    // Runs the tasks posted before, ends the loop, destroys what lives on
    // the thread and joins it.
    ~EventLoopThread();

    EventLoopThread(const EventLoopThread &) = delete;
    EventLoopThread &operator=(const EventLoopThread &) = delete;

    // Runs a task on the thread later.
    void post(std::function<void()> task);
    // Runs a task on the thread and waits for it; what it throws is thrown here.
    void call(const std::function<void()> &task);

    // An object living on the thread, to parent what lives there as long as
    // the thread; use it only from tasks.
    QObject *context() const { return context_; }

private:
    void run(const char *name);

    TaskMailbox mailbox_;
    std::promise<void> started_;
    QEventLoop *loop_ = nullptr; // touched only on the thread
    QObject *context_ = nullptr; // touched only on the thread
    std::thread thread_;
};

} // namespace comanda::server
