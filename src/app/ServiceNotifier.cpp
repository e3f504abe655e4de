/*
 * Reports the server's state to systemd, driven by two timers. The constructor only sets them up;
 * ready() starts them, and from then on the status is rebuilt at each tick and sent if its text
 * differs from the last one. stopping() ends the status reports.
 */
#include "app/ServiceNotifier.h"

#include <QStringList>
#include <systemd/sd-daemon.h>

namespace comanda::app {

namespace {

// Sends one message to systemd; nothing happens without NOTIFY_SOCKET, and a
// message that cannot be sent is not the server's concern.
void notify(const QString &message)
{
    // The 0 leaves NOTIFY_SOCKET in the environment; without it the later messages would not find
    // systemd.
    sd_notify(0, message.toUtf8().constData());
}

// The failing printers' paths as one text without line ends (a STATUS=
// value ends at the line end).
QString failingPrinters(const QList<printing::PrinterStatusBoard::PrinterState> &failing)
{
    if (failing.isEmpty())
        return QStringLiteral("no printer failing");
    QStringList paths;
    for (const auto &printer : failing) {
        QString path = printer.path;
        for (QChar &c : path) {
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        }
        paths << path;
    }
    return QStringLiteral("printers failing: %1").arg(paths.join(QStringLiteral(", ")));
}

} // namespace

ServiceNotifier::ServiceNotifier(std::shared_ptr<server::SessionRegistry> sessions,
                                 std::shared_ptr<printing::PrinterStatusBoard> printers, QObject *parent)
    : QObject(parent), sessions_(std::move(sessions)), printers_(std::move(printers))
{
    statusTimer_.setInterval(StatusInterval);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { sendStatus(); });

    uint64_t usec = 0;
    // Positive only when systemd expects keep-alives from this process; otherwise the watchdog
    // timer keeps its interval of 0, by which ready() knows not to start it.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        watchdogTimer_.setTimerType(Qt::PreciseTimer);
        // A WatchdogSec= of 30 s arrives as 30,000,000 microseconds and gives a keep-alive every
        // 15,000 ms.
        watchdogTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec / 2)));
        connect(&watchdogTimer_, &QTimer::timeout, this, [] { notify(QStringLiteral("WATCHDOG=1")); });
    }
}

ServiceNotifier::~ServiceNotifier() = default;

void ServiceNotifier::ready(const QString &listening)
{
    // Set before status() is called, which puts it into the text.
    listening_ = listening;
    lastStatus_ = status();
    notify(QStringLiteral("READY=1\nSTATUS=%1").arg(lastStatus_));
    statusTimer_.start();
    if (watchdogTimer_.interval() > 0)
        watchdogTimer_.start();
}

void ServiceNotifier::stopping()
{
    // Stopped first, so that no later tick replaces "stopping"; the watchdog timer runs on, so
    // keep-alives still go out while the event loop turns.
    statusTimer_.stop();
    notify(QStringLiteral("STOPPING=1\nSTATUS=stopping"));
}

QString ServiceNotifier::status() const
{
    const server::SessionRegistry::Listing sessions = sessions_->list(0);
    return QStringLiteral("listening on %1; %2 session%3; %4")
        .arg(listening_)
        .arg(sessions.total)
        .arg(sessions.total == 1 ? QString() : QStringLiteral("s"))
        .arg(failingPrinters(printers_->failingPrinters()));
}

void ServiceNotifier::sendStatus()
{
    const QString now = status();
    if (now == lastStatus_)
        return;
    lastStatus_ = now;
    notify(QStringLiteral("STATUS=%1").arg(now));
}

} // namespace comanda::app
