#pragma once

#include <memory>

namespace Firebird {
class ITransaction;
}

namespace comanda::data {

class Attachment;

// One transaction, read committed (record version). Rolled back when it goes
// without having been committed.
//
//   Write:    reads and writes; waits for a row another transaction holds,
//             at most the lock timeout, then fails with a conflict.
//   ReadOnly: only reads; the engine counts it committed from its start, so
//             it may stay open for long without holding back garbage
//             collection.
class Transaction : public std::enable_shared_from_this<Transaction> {
public:
    enum class Kind { Write, ReadOnly };

    static constexpr int DefaultLockTimeoutS = 5;

    // Raises DatabaseError when it cannot start. `lockTimeoutS` bounds a
    // write transaction's wait for a row (1 s at least).
    Transaction(Attachment &attachment, Kind kind, int lockTimeoutS = DefaultLockTimeoutS);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    Firebird::ITransaction *handle() const { return handle_; }
    Attachment &attachment() const { return *attachment_; }

private:
    std::shared_ptr<Attachment> attachment_; // kept while the transaction is
    Firebird::ITransaction *handle_ = nullptr;
};

} // namespace comanda::data
