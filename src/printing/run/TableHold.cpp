/*
 * Runs a statement in a write transaction of its own and keeps that transaction open until commit.
 * The transaction pointer is the whole state: a successful take sets it, a failed take or a commit
 * empties it.
 */
#include "printing/run/TableHold.h"

#include "data/DatabaseConnection.h"
#include "data/DatabaseError.h"
#include "data/Transaction.h"

#include <QElapsedTimer>

namespace comanda::printing {

namespace {

// Takes tried after conflicts met within the lock timeout, at most.
constexpr int MaximumTakes = 4;

} // namespace

TableBusyError::TableBusyError(const QString &mesa, QString detail)
    : Error(QStringLiteral("Mesa %1 está sendo alterada por outro terminal; tente novamente").arg(mesa)),
      detail_(std::move(detail))
{
}

TableHold::TableHold(data::DatabaseConnection &connection, QString mesa) : connection_(connection), mesa_(std::move(mesa)) {}

TableHold::~TableHold() = default;

void TableHold::take(const std::function<void(const std::shared_ptr<data::Transaction> &)> &statement)
{
    QElapsedTimer waited;
    waited.start();
    for (int takes = 1;; ++takes) {
        try {
            transaction_ = connection_.beginWrite();
            statement(transaction_);
            return;
        } catch (const data::DatabaseError &e) {
            // Let go before the next take begins its own transaction, and also before an error
            // leaves, so isHeld() is false after a failed take.
            transaction_.reset();
            if (!e.isConflict())
                throw;
            // The time runs over all takes together. With a 10,000 ms timeout, a conflict after
            // 200 ms is tried again, but the fourth conflict raises however early it comes.
            if (waited.elapsed() >= connection_.lockTimeoutMs() || takes == MaximumTakes)
                throw TableBusyError(mesa_, e.logDetail());
        }
    }
}

void TableHold::commit()
{
    if (!transaction_)
        return;
    // Emptied before committing, so the hold counts as released even if the commit throws, and a
    // second call does nothing.
    const std::shared_ptr<data::Transaction> transaction = std::exchange(transaction_, nullptr);
    connection_.guarded([&] { transaction->commit(); });
}

} // namespace comanda::printing
