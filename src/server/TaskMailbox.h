#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace comanda::server {

// Work handed to one thread by others: a task is queued under a lock and an
// eventfd wakes the receiving thread's event loop, which runs the tasks in
// the order they came. Everything the sender wrote before posting is seen
// by the task: the lock orders them (visibly to thread checkers too, which
// cannot see inside the Qt libraries).
//
// Post from any thread. Call receive(), stop() and discard() on the
// receiving thread, which has an event dispatcher; tasks run there, one
// after the other, and never stop the mailbox themselves.
class TaskMailbox {
public:
    TaskMailbox();
    ~TaskMailbox();

    TaskMailbox(const TaskMailbox &) = delete;
    TaskMailbox &operator=(const TaskMailbox &) = delete;

    void post(std::function<void()> task);

    // From now on the calling thread's event loop runs the tasks, those
    // already posted first.
    void receive();
    // Runs no more tasks; those not run yet are dropped. Also done on
    // destruction, which must then happen on the receiving thread.
    void stop();
    // Drops the tasks not run yet (on the receiving thread).
    void discard();

private:
    void runPosted();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace comanda::server
