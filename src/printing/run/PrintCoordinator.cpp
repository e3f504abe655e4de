/*
 * Shared point where print runs take turns and pool what they learn about printers. Turns are
 * mutexes created on first use, by trimmed table or upper-case printer path, and handed out as
 * locks that the caller holds for as long as its turn lasts. Delivery results decide how a printer
 * is asked next time, and successes and failures go on to both the status board and the kitchen
 * backlog.
 */
#include "printing/run/PrintCoordinator.h"

#include "common/Error.h"
#include "printing/run/PrintJournal.h"

namespace comanda::printing {

// journal_ has to be declared before screens_: it copies the pointer that screens_ then moves
// from.
PrintCoordinator::PrintCoordinator(std::shared_ptr<PrintJournal> journal) : journal_(journal), screens_(std::move(journal)) {}

PrintJournal &PrintCoordinator::journal() const
{
    if (!journal_)
        throw Error(QStringLiteral("Diário de impressão: não configurado"));
    return *journal_;
}

void PrintCoordinator::closeJournal()
{
    if (journal_)
        journal_->close();
}

std::shared_ptr<std::mutex> PrintCoordinator::mutexIn(QHash<QString, std::shared_ptr<std::mutex>> &registry, const QString &key)
{
    // Guards the lookup only and is released before the caller waits on the mutex found, so
    // waiting for one printer does not hold up runs on others.
    std::lock_guard<std::mutex> guard(registries_);
    std::shared_ptr<std::mutex> &slot = registry[key];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

std::unique_lock<std::mutex> PrintCoordinator::lockIn(QHash<QString, std::shared_ptr<std::mutex>> &registry, const QString &key)
{
    // The lock refers to the mutex without owning it; the registry's pointer keeps it alive, so an
    // entry must not be dropped while its lock is held.
    return std::unique_lock<std::mutex>(*mutexIn(registry, key));
}

std::unique_lock<std::mutex> PrintCoordinator::kitchenTable(const QString &mesa)
{
    return lockIn(tables_, mesa.trimmed());
}

std::unique_lock<std::mutex> PrintCoordinator::kitchenTableIfFree(const QString &mesa)
{
    // Returns at once; the caller must check whether the lock is owned before touching the table.
    return std::unique_lock<std::mutex>(*mutexIn(tables_, mesa.trimmed()), std::try_to_lock);
}

std::unique_lock<std::mutex> PrintCoordinator::checkRequests()
{
    return std::unique_lock<std::mutex>(checkRequests_);
}

std::unique_lock<std::mutex> PrintCoordinator::printer(const QString &path)
{
    return lockIn(printers_, path.toUpper());
}

std::unique_lock<std::mutex> PrintCoordinator::printerIfFree(const QString &path)
{
    return std::unique_lock<std::mutex>(*mutexIn(printers_, path.toUpper()), std::try_to_lock);
}

AnswerMode PrintCoordinator::answerMode(const QString &path) const
{
    std::lock_guard<std::mutex> guard(answersMutex_);
    const auto it = answers_.constFind(path.toUpper());
    if (it == answers_.constEnd())
        return AnswerMode::Ask;
    if (it->noConfirmation)
        return AnswerMode::StatusOnly;
    if (it->answered)
        return AnswerMode::Expect;
    // A silent printer is left unasked until SilentRecheck has passed since its last unanswered
    // document, then it is asked again.
    return std::chrono::steady_clock::now() - it->silentSince < SilentRecheck ? AnswerMode::Skip : AnswerMode::Ask;
}

// Other results, such as that of a document sent without asking, teach nothing and leave the
// stored answers as they were.
void PrintCoordinator::noteDelivery(const QString &path, Delivery delivery)
{
    {
        std::lock_guard<std::mutex> guard(answersMutex_);
        if (delivery == Delivery::Confirmed)
            answers_[path.toUpper()] = Answers{true, false, {}};
        else if (delivery == Delivery::StatusFine)
            answers_[path.toUpper()] = Answers{true, true, {}};
        else if (delivery == Delivery::Unanswered)
            answers_[path.toUpper()] = Answers{false, false, std::chrono::steady_clock::now()};
    }
    if (delivery == Delivery::Confirmed || delivery == Delivery::StatusFine)
        statusBoard_.setNoConfirmation(path, delivery == Delivery::StatusFine);
}

void PrintCoordinator::notePaper(const QString &path, const std::optional<PrinterStatus> &status)
{
    // Without a status the board keeps the paper state it last had.
    if (status)
        statusBoard_.setPaperNearEnd(path, status->paperNearEnd);
}

void PrintCoordinator::reportPrinted(const QString &path, bool confirmed)
{
    statusBoard_.printed(path, confirmed);
    kitchenBacklog_.printerBack(path);
}

void PrintCoordinator::reportFailure(const QString &path, const QString &error)
{
    {
        // A printer that failed may come back restarted: it is asked to confirm again.
        std::lock_guard<std::mutex> guard(answersMutex_);
        // The other answers stay: a printer that had answered goes from StatusOnly to Expect, and
        // an unknown one gets no record.
        const auto it = answers_.find(path.toUpper());
        if (it != answers_.end())
            it->noConfirmation = false;
    }
    statusBoard_.setNoConfirmation(path, false);
    statusBoard_.failed(path, error);
    kitchenBacklog_.printerFailed(path);
}

} // namespace comanda::printing
