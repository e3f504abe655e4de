/*
 * Couples a locked queue to an eventfd, so that a post from another thread shows up as a readable
 * descriptor in the receiving thread's event loop. Posting queues first and signals second; a
 * wake-up clears the counter first and counts the queue second, so a task queued between the two
 * still has its own signal pending. The lock is not held while a task runs, which lets a task post
 * another.
 */
#include "TaskMailbox.h"

#include "common/Error.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace comanda::server {

TaskMailbox::TaskMailbox() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd_ < 0)
        throw Error(QStringLiteral("Could not create an event descriptor: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

TaskMailbox::~TaskMailbox()
{
    stop();
    ::close(wakeFd_);
}

void TaskMailbox::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written =
        ::write(wakeFd_, &one, sizeof one); // only fails when the counter is full, which still wakes
}

void TaskMailbox::receive()
{
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { runPosted(); });
}

void TaskMailbox::stop()
{
    notifier_.reset();
    discard();
}

void TaskMailbox::discard()
{
    // Declared before the lock, so the dropped tasks are destroyed after it is released and the
    // destructor of something they captured may post again.
    std::deque<std::function<void()>> dropped;
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
}

void TaskMailbox::runPosted()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    // At most the tasks there now: one posted meanwhile runs at the next wake-up.
    std::size_t due = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        due = tasks_.size();
    }
    for (; due > 0; --due) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty())
                return; // discarded meanwhile
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace comanda::server
