#include "data/Transaction.h"

#include "data/Attachment.h"
#include "data/FirebirdApi.h"

#include <ibase.h>

namespace comanda::data {

namespace {

constexpr unsigned char WriteParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                             isc_tpb_rec_version, isc_tpb_wait};
constexpr unsigned char ReadOnlyParameters[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};

} // namespace

Transaction::Transaction(Attachment &attachment, Kind kind)
    : attachment_(attachment.shared_from_this())
{
    const bool write = kind == Kind::Write;
    fb::Status status;
    handle_ = fb::guarded(QString(), [&] {
        return attachment.handle()->startTransaction(&status, write ? sizeof WriteParameters : sizeof ReadOnlyParameters,
                                                     write ? WriteParameters : ReadOnlyParameters);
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
    handle_ = nullptr;
}

} // namespace comanda::data
