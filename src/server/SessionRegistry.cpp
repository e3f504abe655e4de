/*
 * Keeps the connected sessions in a map by id, with one mutex held around each access to it.
 * list() returns copies, so its result stays usable after the lock is released.
 */
#include "server/SessionRegistry.h"

namespace comanda::server {

void SessionRegistry::enter(quint64 id, const QString &peer)
{
    Entry entry{id, peer, QDateTime::currentDateTime(), false};
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(id, std::move(entry));
}

void SessionRegistry::setAuthenticated(quint64 id, bool authenticated)
{
    std::lock_guard lock(mutex_);
    // An id that is not registered is ignored; operator[] would add an empty entry for it.
    if (const auto it = sessions_.find(id); it != sessions_.end())
        it->second.authenticated = authenticated;
}

void SessionRegistry::leave(quint64 id)
{
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

SessionRegistry::Listing SessionRegistry::list(qsizetype limit) const
{
    Listing listing;
    std::lock_guard lock(mutex_);
    listing.total = qsizetype(sessions_.size());
    for (auto it = sessions_.begin(); it != sessions_.end() && listing.first.size() < limit; ++it)
        listing.first.append(it->second);
    return listing;
}

} // namespace comanda::server
