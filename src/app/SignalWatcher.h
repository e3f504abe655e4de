#pragma once

#include <QObject>

class QSocketNotifier;

namespace comanda::app {

// Turns SIGINT and SIGTERM into a Qt signal delivered on the main thread,
// so that the event loop can end and everything is closed in order.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace comanda::app
