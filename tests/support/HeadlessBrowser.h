#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

class QWebSocket;

namespace comanda::test {

// Debian's headless Chromium, started for a test and driven through its
// DevTools protocol over a WebSocket of the test's own: one page, real
// mouse and key events, screenshots. Needs the calling thread's event loop
// (the test's main thread).
class HeadlessBrowser {
public:
    explicit HeadlessBrowser(QSize viewport = {1280, 800});
    ~HeadlessBrowser();

    HeadlessBrowser(const HeadlessBrowser &) = delete;
    HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

    // Whether the browser runs and its page can be driven; log() says why not.
    bool ready() const { return !sessionId_.isEmpty(); }
    QString log() const;

    // Sends a command to the page and waits for its answer (the "result"
    // object); an error answer or no answer in time gives an empty object
    // and is kept in lastError().
    QJsonObject command(const QString &method, const QJsonObject &params = {});
    QString lastError() const { return lastError_; }

    // Opens `url` in the page and waits until its document is loaded.
    bool open(const QString &url);
    // The value of a JavaScript expression in the page (awaited when a promise).
    QJsonValue evaluate(const QString &expression);
    // Waits until `expression` is true in the page; false after `limit`.
    bool waitFor(const QString &expression, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // A real mouse click (press and release) at the middle of the first
    // element `selector` finds; false when there is none.
    bool click(const QString &selector);
    // A key pressed and released, as a keyboard (a bump bar) sends it: "1", "0".
    void press(const QString &key);
    // The page as a PNG picture.
    QByteArray screenshot();

private:
    QJsonObject send(const QString &method, const QJsonObject &params, const QString &session);
    bool attach(QSize viewport);

    QTemporaryDir profile_;
    child::ChildProcess process_;
    std::unique_ptr<QWebSocket> socket_;
    QString sessionId_;
    QString lastError_;
    qint64 nextId_ = 0;
    QList<QJsonObject> answers_;
};

} // namespace comanda::test
