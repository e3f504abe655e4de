#pragma once

#include "server/ModuleConfig.h"
#include "server/TServerMethods1.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace comanda::server {

// What one client session holds between its requests: who the peer is,
// whether it has shown the access key, and its remote method module, which
// is created at the first request that needs it. It is listed in the
// server's register of sessions (ModuleConfig::sessions) while it lives.
class SessionState {
public:
    SessionState(quint64 id, QString peer, ModuleConfig config, QByteArray accessKey);
    ~SessionState();

    SessionState(const SessionState &) = delete;
    SessionState &operator=(const SessionState &) = delete;

    quint64 id() const { return id_; }
    const QString &peer() const { return peer_; }
    // What the server's sessions share: the coordinator, the register of sessions.
    const ModuleConfig &config() const { return config_; }

    bool isAuthenticated() const { return authenticated_; }
    // Compares the key in constant time; true when it matches.
    bool authenticate(const QString &key);

    bool hasModule() const { return module_ != nullptr; }
    // The session's module, created (and its database opened) on first use.
    // Raises comanda::Error when the module cannot be created; the next
    // call tries again.
    TServerMethods1 &module();
    // Ends the module (and its database connection) now.
    void releaseModule();

private:
    quint64 id_;
    QString peer_;
    ModuleConfig config_;
    QByteArray accessKeyDigest_;
    bool authenticated_ = false;
    std::unique_ptr<TServerMethods1> module_;
};

} // namespace comanda::server
