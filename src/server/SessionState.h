#pragma once

#include "server/ModuleConfig.h"
#include "server/RequestReader.h"
#include "server/TServerMethods1.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace comanda::server {

// Keys shorter than this are named weak: at every start in the log, and in
// the status. Installations that have one keep working.
constexpr qsizetype MinimumAccessKeyLength = 16;
// The warning about `accessKey`; empty when it is long enough.
QString weakAccessKeyWarning(const QByteArray &accessKey);

// What one client session holds between its requests: who the peer is,
// whether it has shown the access key, and its remote method module, which
// is created at the first request that needs it. It is listed in the
// server's register of sessions (ModuleConfig::sessions) while it lives.
class SessionState {
public:
    // `address` is the peer's address alone, `peer` with its port.
    SessionState(quint64 id, QString address, QString peer, ModuleConfig config, const QByteArray &accessKey);
    ~SessionState();

    SessionState(const SessionState &) = delete;
    SessionState &operator=(const SessionState &) = delete;

    quint64 id() const { return id_; }
    const QString &peer() const { return peer_; }
    const QString &address() const { return address_; }
    // What the server's sessions share: the coordinator, the register of sessions.
    const ModuleConfig &config() const { return config_; }

    bool isAuthenticated() const { return authenticated_; }
    // Compares the key in constant time; true when it matches. A wrong key
    // is counted, here and for the peer's address (ModuleConfig::access).
    bool authenticate(const QString &key);
    int wrongKeys() const { return wrongKeys_; }
    // What the operator should know about the key (weakAccessKeyWarning).
    const QString &accessKeyWarning() const { return accessKeyWarning_; }

    bool hasModule() const { return module_ != nullptr; }
    // The session's module, created (and its database opened) on first use.
    // Raises comanda::Error when the module cannot be created; the next
    // call tries again.
    TServerMethods1 &module();
    // Ends the module (and its database connection) now.
    void releaseModule();

    // The session's reader of request lines, made at its first line.
    RequestReader &requestReader();

private:
    quint64 id_;
    QString address_;
    QString peer_;
    ModuleConfig config_;
    QByteArray accessKeyDigest_;
    QString accessKeyWarning_;
    bool authenticated_ = false;
    int wrongKeys_ = 0;
    std::unique_ptr<TServerMethods1> module_;
    std::unique_ptr<RequestReader> requestReader_;
};

} // namespace comanda::server
