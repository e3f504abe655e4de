#pragma once

#include "printing/run/PrinterStatusBoard.h"
#include "server/SessionRegistry.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

namespace comanda::app {

// What the server tells systemd, for a unit of Type=notify
// (sd_notify(3), libsystemd): READY=1 once it listens, a STATUS= line of
// the sessions connected and the printers failing, sent again when it
// changes (looked at every few seconds), WATCHDOG=1 at half the unit's
// WatchdogSec= when the watchdog is on, and STOPPING=1 when it stops.
//
// Made on the thread whose event loop accepts the tablets' connections
// (the main thread), so that its keep-alives stop when that loop stops
// turning. Started outside systemd (no NOTIFY_SOCKET) it sends nothing.
class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds StatusInterval{5};

    ServiceNotifier(std::shared_ptr<server::SessionRegistry> sessions, std::shared_ptr<printing::PrinterStatusBoard> printers,
                    QObject *parent = nullptr);
    ~ServiceNotifier() override;

    // The server listens: READY=1 with the first status.
    void ready(const QString &listening);
    // The server is stopping.
    void stopping();

    // The status line: "listening on 0.0.0.0:211, [::]:211; 3 sessions;
    // printers failing: tcp:10.0.0.5:9100" or "...; no printer failing".
    QString status() const;

private:
    void sendStatus(); // when it changed

    std::shared_ptr<server::SessionRegistry> sessions_;
    std::shared_ptr<printing::PrinterStatusBoard> printers_;
    QString listening_;
    QString lastStatus_;
    QTimer statusTimer_;
    QTimer watchdogTimer_;
};

} // namespace comanda::app
