#pragma once

// Catches the process's log messages (from every thread) while it lives,
// for tests that check what the server logs.

#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <mutex>

namespace comanda::test {

class LogCapture {
public:
    LogCapture()
    {
        current().store(this);
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current().store(nullptr);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // The messages that contain `text`.
    QStringList containing(const QString &text) const { return messages().filter(text); }

private:
    static std::atomic<LogCapture *> &current()
    {
        static std::atomic<LogCapture *> instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = current().load()) {
            const std::lock_guard<std::mutex> lock(capture->mutex_);
            capture->messages_ << message;
        }
    }

    mutable std::mutex mutex_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace comanda::test
