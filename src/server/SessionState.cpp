/*
 * Holds what one session keeps between requests: its authentication, its module and its request
 * reader. The constructor enters the session in the shared registry and the destructor takes it
 * out under the same id. The module and the reader are created on first use.
 */
#include "SessionState.h"

#include "common/SecretDigest.h"

#include <QDebug>

namespace comanda::server {

QString weakAccessKeyWarning(const QByteArray &accessKey)
{
    // Counts characters rather than UTF-8 bytes: "ção" is 3, not 5.
    const qsizetype length = QString::fromUtf8(accessKey).size();
    if (length >= MinimumAccessKeyLength)
        return {};
    return QStringLiteral("The access key is weak: it has %1 characters, and a key of at least %2 is safer "
                          "(settings: [server] access-key)")
        .arg(length)
        .arg(MinimumAccessKeyLength);
}

SessionState::SessionState(quint64 id, QString address, QString peer, ModuleConfig config, const QByteArray &accessKey)
    : id_(id), address_(std::move(address)), peer_(std::move(peer)), config_(std::move(config)),
      accessKeyDigest_(secretDigest(accessKey)), accessKeyWarning_(weakAccessKeyWarning(accessKey))
{
    // Uses the member, as the peer parameter has been moved from.
    config_.sessions->enter(id_, peer_);
}

SessionState::~SessionState()
{
    config_.sessions->leave(id_);
}

bool SessionState::authenticate(const QString &key)
{
    // A wrong key after a right one takes the authentication away again.
    authenticated_ = matchesSecret(key.toUtf8(), accessKeyDigest_); // in constant time
    config_.sessions->setAuthenticated(id_, authenticated_);
    if (authenticated_) {
        config_.access->accepted(address_);
    } else {
        ++wrongKeys_;
        config_.access->refused(address_);
    }
    return authenticated_;
}

// A reference from here is valid until releaseModule(); the next call after that creates a new
// module.
TServerMethods1 &SessionState::module()
{
    if (!module_) {
        module_ = std::make_unique<TServerMethods1>(config_);
        qInfo().noquote() << QStringLiteral("session %1 (%2): module created, database connection opened").arg(id_).arg(peer_);
    }
    return *module_;
}

RequestReader &SessionState::requestReader()
{
    if (!requestReader_)
        requestReader_ = std::make_unique<RequestReader>();
    return *requestReader_;
}

void SessionState::releaseModule()
{
    if (module_) {
        module_.reset();
        qInfo().noquote() << QStringLiteral("session %1 (%2): module ended, database connection closed").arg(id_).arg(peer_);
    }
}

} // namespace comanda::server
