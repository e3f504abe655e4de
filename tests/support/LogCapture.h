#pragma once

// Catches the process's log messages (from every thread) while it lives,
// for tests that check what the server logs.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace comanda::test {

class LogCapture {
public:
    LogCapture()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex_);
        return messages_;
    }
    // The messages that contain `text`.
    QStringList containing(const QString &text) const { return messages().filter(text); }

private:
    static LogCapture *&current()
    {
        static LogCapture *instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = current()) {
            QMutexLocker lock(&capture->mutex_);
            capture->messages_ << message;
        }
    }

    mutable QMutex mutex_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace comanda::test
