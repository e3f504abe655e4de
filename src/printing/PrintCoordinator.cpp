/*
 * Each call blocks until its mutex is free; the caller must keep the returned lock alive while it
 * needs exclusion.
 */
#include "printing/PrintCoordinator.h"

namespace comanda::printing {

std::unique_lock<std::mutex> PrintCoordinator::kitchenRun()
{
    return std::unique_lock<std::mutex>(kitchenRun_);
}

std::unique_lock<std::mutex> PrintCoordinator::checkRequests()
{
    return std::unique_lock<std::mutex>(checkRequests_);
}

std::unique_lock<std::mutex> PrintCoordinator::printer(const QString &path)
{
    std::shared_ptr<std::mutex> lock;
    {
        // This guard covers only the map access, so waiting for a busy printer does not block
        // lookups of others.
        std::lock_guard<std::mutex> guard(registry_);
        std::shared_ptr<std::mutex> &slot = printers_[path.toUpper()];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // The registry never drops an entry, so the mutex outlives the lock.
    return std::unique_lock<std::mutex>(*lock);
}

} // namespace comanda::printing
