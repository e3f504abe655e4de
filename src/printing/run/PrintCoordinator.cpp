#include "printing/run/PrintCoordinator.h"

namespace comanda::printing {

std::unique_lock<std::mutex> PrintCoordinator::lockIn(QHash<QString, std::shared_ptr<std::mutex>> &registry,
                                                      const QString &key)
{
    std::shared_ptr<std::mutex> mutex;
    {
        std::lock_guard<std::mutex> guard(registries_);
        std::shared_ptr<std::mutex> &slot = registry[key];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        mutex = slot;
    }
    return std::unique_lock<std::mutex>(*mutex);
}

std::unique_lock<std::mutex> PrintCoordinator::kitchenTable(const QString &mesa)
{
    return lockIn(tables_, mesa.trimmed());
}

std::unique_lock<std::mutex> PrintCoordinator::checkRequests()
{
    return std::unique_lock<std::mutex>(checkRequests_);
}

std::unique_lock<std::mutex> PrintCoordinator::printer(const QString &path)
{
    return lockIn(printers_, path.toUpper());
}

AnswerMode PrintCoordinator::answerMode(const QString &path) const
{
    std::lock_guard<std::mutex> guard(answersMutex_);
    const auto it = answers_.constFind(path.toUpper());
    if (it == answers_.constEnd())
        return AnswerMode::Ask;
    if (it->answered)
        return AnswerMode::Expect;
    return std::chrono::steady_clock::now() - it->silentSince < SilentRecheck ? AnswerMode::Skip : AnswerMode::Ask;
}

void PrintCoordinator::noteDelivery(const QString &path, Delivery delivery)
{
    std::lock_guard<std::mutex> guard(answersMutex_);
    if (delivery == Delivery::Confirmed)
        answers_[path.toUpper()] = Answers{true, {}};
    else if (delivery == Delivery::Unanswered)
        answers_[path.toUpper()] = Answers{false, std::chrono::steady_clock::now()};
}

} // namespace comanda::printing
