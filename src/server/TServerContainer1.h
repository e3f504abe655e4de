#pragma once

#include "data/Settings.h"
#include "server/ModuleConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

namespace comanda::printing {
class KitchenRetryService;
}

namespace comanda::server {

class ScreenServer;
class SessionThreadPool;
class TcpListener;

struct ServerOptions {
    quint16 port = 211; // 0: any free port (tests)
    ModuleConfig module;
    QByteArray accessKey; // a secret: never logged
    data::ConnectionLimits connections;
};

// The server container: listens for tablets on the port (IPv4, and IPv6
// where the system has it) from its creation until its destruction, and
// gives every connection a session of its own. Meanwhile its kitchen retry
// service prints again the tickets that failed on their printer, and, when
// the settings give a screen a token, the kitchen screens' web server
// serves their pages on its own port. Creating it raises
// comanda::Error when the port cannot be bound. It raises the process's
// open-file limit to its hard limit, and serves no more connections at
// once than fit under it (the log says so when the setting does not fit).
class TServerContainer1 : public QObject {
    Q_OBJECT
public:
    explicit TServerContainer1(const ServerOptions &options, QObject *parent = nullptr);
    ~TServerContainer1() override;

    quint16 port() const { return port_; }
    QStringList listeningAddresses() const;
    SessionThreadPool &pool() { return *pool_; }
    // The kitchen screens' port; 0 when no screen has a token in the settings.
    quint16 screensPort() const;

    // Waits up to `limit` until the retry service has taken up what a
    // stopped server left (KitchenRetryService::waitResumed).
    bool waitPrintingResumed(std::chrono::milliseconds limit) const;

    // Stops listening, ends every session and the retry service; also done
    // on destruction.
    void stop();

private:
    void startScreens(const ModuleConfig &module);

    std::unique_ptr<SessionThreadPool> pool_;
    std::unique_ptr<printing::KitchenRetryService> retries_;
    std::unique_ptr<ScreenServer> screens_;
    std::vector<std::unique_ptr<TcpListener>> listeners_;
    QTimer logTimer_; // the counts of refusals, once a minute
    quint16 port_ = 0;
};

} // namespace comanda::server
