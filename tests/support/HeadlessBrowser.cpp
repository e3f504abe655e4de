/*
 * Starts Chromium on a throwaway profile, finds its DevTools port in a file the browser writes
 * there, and drives one page over a WebSocket. The constructor does all of this and stops at the
 * first failing step, which leaves sessionId_ empty. Page operations go through command() to
 * send(), which numbers a message and spins the event loop until the answer with that number lands
 * in answers_. The calls therefore block, and belong on the thread that built the object.
 */
#include "support/HeadlessBrowser.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <csignal>

namespace comanda::test {

namespace {

constexpr std::chrono::seconds CommandLimit{15};
// The constructor applies this twice, to the port file and to the WebSocket connection, so it can
// take 60 s before attach() begins.
constexpr std::chrono::seconds StartLimit{30};

QString browserProgram()
{
    for (const char *name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (QFile::exists(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("chromium");
}

// Runs the thread's event loop until `done` or the deadline.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    // The condition is tested before the deadline, so it is tested at least once, and a result
    // that came during the last pause still counts.
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A nested loop of 10 ms lets socket events in; a plain sleep would leave the awaited
        // answer undelivered.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

HeadlessBrowser::HeadlessBrowser(QSize viewport)
{
    // Port 0 lets the browser choose a free port, and a profile folder of its own keeps the port
    // file and the log apart from those of other instances.
    const QStringList arguments{QStringLiteral("--headless=new"),
                                QStringLiteral("--no-sandbox"),
                                QStringLiteral("--disable-gpu"),
                                QStringLiteral("--no-first-run"),
                                QStringLiteral("--no-default-browser-check"),
                                QStringLiteral("--disable-extensions"),
                                QStringLiteral("--hide-scrollbars"),
                                QStringLiteral("--font-render-hinting=none"),
                                QStringLiteral("--remote-debugging-address=127.0.0.1"),
                                QStringLiteral("--remote-debugging-port=0"),
                                QStringLiteral("--user-data-dir=") + profile_.path(),
                                QStringLiteral("about:blank")};
    const QString logFile = profile_.filePath(QStringLiteral("browser.log"));
    if (!process_.start(browserProgram(), arguments, {logFile, logFile}))
        return;
    // The browser writes the port and path of its DevTools endpoint here.
    QFile active(profile_.filePath(QStringLiteral("DevToolsActivePort")));
    QStringList endpoint;
    spinUntil(
        [&] {
            if (active.open(QIODevice::ReadOnly)) {
                endpoint = QString::fromUtf8(active.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                active.close();
            }
            // A file that holds only the port line splits into one part and is read again on the
            // next pass. A browser that has exited ends the wait early.
            return endpoint.size() >= 2 || !process_.isRunning();
        },
        StartLimit);
    if (endpoint.size() < 2)
        return;
    socket_ = std::make_unique<QWebSocket>();
    socket_->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    socket_->setMaxAllowedIncomingFrameSize(256 * 1024 * 1024);
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // Events carry no id and are dropped here. An answer that comes after send() gave up stays
        // in answers_, where no later call can take it, as ids are not reused.
        if (message.contains(QLatin1String("id")))
            answers_ << message;
    });
    socket_->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(endpoint.at(0), endpoint.at(1))));
    if (!spinUntil([&] { return socket_->state() == QAbstractSocket::ConnectedState; }, StartLimit))
        return;
    attach(viewport);
}

HeadlessBrowser::~HeadlessBrowser()
{
    if (socket_)
        socket_->abort();
    // The profile folder is removed after this body, so the browser gets 5 s to end by itself and
    // up to 5 s more after SIGKILL before its files go.
    process_.sendSignal(SIGTERM);
    if (!process_.waitForExit(std::chrono::seconds(5)))
        process_.sendSignal(SIGKILL);
    process_.waitForExit(std::chrono::seconds(5));
}

QString HeadlessBrowser::log() const
{
    QFile file(profile_.filePath(QStringLiteral("browser.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).right(4000) : QString();
}

// One page of the browser's own, attached in the flat mode (its commands
// carry its session) and sized as `viewport`.
bool HeadlessBrowser::attach(QSize viewport)
{
    // These two commands go out with an empty session, which addresses the browser itself: the
    // page has no session yet.
    const QString target =
        send(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, {})
            .value(QLatin1String("targetId"))
            .toString();
    const QString session = send(QStringLiteral("Target.attachToTarget"),
                                 {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, {})
                                .value(QLatin1String("sessionId"))
                                .toString();
    if (session.isEmpty())
        return false;
    // Set before the commands below, since command() reads it to address the page. From here on
    // ready() is true.
    sessionId_ = session;
    command(QStringLiteral("Page.enable"));
    // With a scale factor of 1, one CSS pixel is one picture pixel: a 1280 x 800 viewport gives a
    // 1280 x 800 screenshot.
    command(QStringLiteral("Emulation.setDeviceMetricsOverride"),
            {{QStringLiteral("width"), viewport.width()},
             {QStringLiteral("height"), viewport.height()},
             {QStringLiteral("deviceScaleFactor"), 1},
             {QStringLiteral("mobile"), false}});
    return true;
}

QJsonObject HeadlessBrowser::send(const QString &method, const QJsonObject &params, const QString &session)
{
    if (!socket_)
        return {};
    const qint64 id = ++nextId_;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!session.isEmpty())
        message.insert(QStringLiteral("sessionId"), session);
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    QJsonObject answer;
    const bool answered = spinUntil(
        [&] {
            for (qsizetype i = 0; i < answers_.size(); ++i) {
                if (answers_.at(i).value(QLatin1String("id")).toInteger() == id) {
                    answer = answers_.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        CommandLimit);
    if (!answered) {
        lastError_ = method + QStringLiteral(": no answer");
        return {};
    }
    if (answer.contains(QLatin1String("error"))) {
        // lastError_ keeps the latest failure; a later success does not clear it.
        lastError_ = method + QStringLiteral(": ")
            + QString::fromUtf8(QJsonDocument(answer.value(QLatin1String("error")).toObject()).toJson(QJsonDocument::Compact));
        return {};
    }
    // Commands such as Page.enable succeed with an empty result, so an empty object alone does not
    // tell a failure.
    return answer.value(QLatin1String("result")).toObject();
}

QJsonObject HeadlessBrowser::command(const QString &method, const QJsonObject &params)
{
    return send(method, params, sessionId_);
}

bool HeadlessBrowser::open(const QString &url)
{
    command(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    // The previous document is usually complete already, hence the test of the address too. It
    // compares exactly, so `url` must be written as the browser reports it, with the slash after a
    // bare host. Wrapping the text in a JSON array and cutting the brackets makes a quoted,
    // escaped JavaScript literal: ["a"] becomes "a".
    return waitFor(QStringLiteral("document.readyState === 'complete' && location.href === %1")
                       .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
}

QJsonValue HeadlessBrowser::evaluate(const QString &expression)
{
    const QJsonObject result = command(QStringLiteral("Runtime.evaluate"),
                                       {{QStringLiteral("expression"), expression},
                                        {QStringLiteral("returnByValue"), true},
                                        {QStringLiteral("awaitPromise"), true}});
    // A command that failed gives an undefined value here, which toBool() reads as false and
    // toObject() as empty.
    return result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
}

bool HeadlessBrowser::waitFor(const QString &expression, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        // toBool() is false for whatever is not a JSON boolean, so !! is needed: an expression
        // worth 3 would otherwise never count as true.
        if (evaluate(QStringLiteral("!!(%1)").arg(expression)).toBool())
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool HeadlessBrowser::click(const QString &selector)
{
    // The element is scrolled into view before it is measured, because mouse events take viewport
    // coordinates. A box at x 100 that is 40 wide is clicked at x 120. No match gives null, and so
    // an empty object.
    const QJsonObject box =
        evaluate(
            QStringLiteral(
                "(() => { const e = document.querySelector(%1); if (!e) return null; e.scrollIntoView({block: 'center'}); "
                "const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
            .toObject();
    if (box.isEmpty())
        return false;
    for (const char *type : {"mousePressed", "mouseReleased"}) {
        command(QStringLiteral("Input.dispatchMouseEvent"),
                {{QStringLiteral("type"), QString::fromLatin1(type)},
                 {QStringLiteral("x"), box.value(QLatin1String("x"))},
                 {QStringLiteral("y"), box.value(QLatin1String("y"))},
                 {QStringLiteral("button"), QStringLiteral("left")},
                 {QStringLiteral("clickCount"), 1}});
    }
    return true;
}

void HeadlessBrowser::press(const QString &key)
{
    const int code = key.isEmpty() ? 0 : key.at(0).unicode();
    const QString physical = key.at(0).isDigit() ? QStringLiteral("Digit") + key : QStringLiteral("Key") + key.toUpper();
    // The text makes the key type its character into a focused field; the release below carries
    // none. For "1" the physical key is Digit1 and the code 49.
    command(QStringLiteral("Input.dispatchKeyEvent"),
            {{QStringLiteral("type"), QStringLiteral("keyDown")},
             {QStringLiteral("key"), key},
             {QStringLiteral("code"), physical},
             {QStringLiteral("text"), key},
             {QStringLiteral("windowsVirtualKeyCode"), code}});
    command(QStringLiteral("Input.dispatchKeyEvent"),
            {{QStringLiteral("type"), QStringLiteral("keyUp")},
             {QStringLiteral("key"), key},
             {QStringLiteral("code"), physical},
             {QStringLiteral("windowsVirtualKeyCode"), code}});
}

QByteArray HeadlessBrowser::screenshot()
{
    const QJsonObject shot =
        command(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
    return QByteArray::fromBase64(shot.value(QLatin1String("data")).toString().toLatin1());
}

} // namespace comanda::test
