/*
 * Starts, commits and rolls back one Firebird transaction. The constructor builds a parameter
 * buffer for the kind wanted and starts the engine's transaction with it; from then on the object
 * holds the handle until commit() succeeds or the destructor ends it.
 */
#include "data/Transaction.h"

#include "data/Attachment.h"
#include "data/FirebirdApi.h"

#include <ibase.h>
#include <vector>

namespace comanda::data {

namespace {

// The parameters of a transaction: read committed, record version; a write
// transaction waits for a row another transaction holds, at most
// `lockTimeoutS` seconds; a read-only one never waits.
std::vector<unsigned char> parameters(Transaction::Kind kind, int lockTimeoutS)
{
    fb::Status status;
    Firebird::IXpbBuilder *tpb = fb::master()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::TPB, nullptr, 0);
    std::vector<unsigned char> bytes;
    try {
        const bool write = kind == Transaction::Kind::Write;
        tpb->insertTag(&status, write ? isc_tpb_write : isc_tpb_read);
        tpb->insertTag(&status, isc_tpb_read_committed);
        tpb->insertTag(&status, isc_tpb_rec_version);
        tpb->insertTag(&status, write ? isc_tpb_wait : isc_tpb_nowait);
        if (write)
            tpb->insertInt(&status, isc_tpb_lock_timeout, lockTimeoutS);
        const unsigned char *buffer = tpb->getBuffer(&status);
        // The buffer belongs to the builder, so its bytes are copied out before dispose().
        bytes.assign(buffer, buffer + tpb->getBufferLength(&status));
    } catch (...) {
        tpb->dispose();
        throw;
    }
    tpb->dispose();
    return bytes;
}

} // namespace

// The attachment has to be owned by a shared_ptr already, or shared_from_this() throws.
Transaction::Transaction(Attachment &attachment, Kind kind, int lockTimeoutS) : attachment_(attachment.shared_from_this())
{
    fb::Status status;
    handle_ = fb::guarded(QString(), [&] {
        const std::vector<unsigned char> tpb = parameters(kind, lockTimeoutS);
        return attachment.handle()->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data());
    });
}

Transaction::~Transaction()
{
    fb::endOrRelease(handle_, [](Firebird::ITransaction *t, Firebird::ThrowStatusWrapper *status) { t->rollback(status); });
}

void Transaction::commit()
{
    fb::Status status;
    fb::guarded(QString(), [&] { handle_->commit(&status); });
    // A successful commit releases the interface, so the pointer is dropped; if the commit raises,
    // this line is skipped and the destructor still has the handle to end.
    handle_ = nullptr;
}

} // namespace comanda::data
