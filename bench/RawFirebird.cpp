/*
 * Opens an attachment with one long transaction and runs prepared statements in it through
 * Firebird's interfaces. A statement records its column layout once, at construction; each run
 * then fills the input buffer, opens a cursor, fetches into the same output buffer and closes the
 * cursor. Statements borrow the database's attachment, transaction and status wrapper, so they
 * must be destroyed before it.
 */
#include "RawFirebird.h"

#include <QByteArray>
#include <cstring>
#include <ibase.h>

namespace comanda::bench {

RawDatabase::RawDatabase(const QString &path) : status_(master_->getStatus()), wrapper_(status_)
{
    Firebird::IXpbBuilder *dpb = master_->getUtilInterface()->getXpbBuilder(&wrapper_, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&wrapper_, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&wrapper_, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertString(&wrapper_, isc_dpb_config, "Providers = Engine12");
    Firebird::IProvider *provider = master_->getDispatcher();
    const QByteArray file = path.toUtf8();
    attachment_ =
        provider->attachDatabase(&wrapper_, file.constData(), dpb->getBufferLength(&wrapper_), dpb->getBuffer(&wrapper_));
    provider->release();
    dpb->dispose();
    // The version byte must lead the block. Read committed lets this long transaction see what
    // others commit later, and rec_version gives a reader the newest committed version of a row
    // even while another transaction is changing it.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    transaction_ = attachment_->startTransaction(&wrapper_, sizeof tpb, tpb);
}

RawDatabase::~RawDatabase()
{
    // The transaction ends first, because Firebird refuses to detach while one is active.
    transaction_->commit(&wrapper_);
    attachment_->detach(&wrapper_);
    status_->dispose();
}

RawStatement::RawStatement(RawDatabase &database, const char *sql) : database_(database)
{
    Firebird::ThrowStatusWrapper &status = database_.status();
    statement_ = database_.attachment()->prepare(&status, database_.transaction(), 0, sql, SQL_DIALECT_V6,
                                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    input_ = statement_->getInputMetadata(&status);
    output_ = statement_->getOutputMetadata(&status);
    in_.resize(input_->getMessageLength(&status));
    out_.resize(output_->getMessageLength(&status));
    // The lowest bit of a reported type only says that the column may be null. Clearing it turns
    // 521 into 520, SQL_BLOB, so touchRow needs one comparison.
    for (unsigned i = 0; i < output_->getCount(&status); ++i)
        fields_.push_back({output_->getType(&status, i) & ~1u, output_->getOffset(&status, i), output_->getNullOffset(&status, i),
                           output_->getLength(&status, i)});
}

RawStatement::~RawStatement()
{
    output_->release();
    input_->release();
    statement_->free(&database_.status());
}

Firebird::IResultSet *RawStatement::open(int value)
{
    Firebird::ThrowStatusWrapper &status = database_.status();
    std::memcpy(in_.data() + input_->getOffset(&status, 0), &value, sizeof value);
    std::memset(in_.data() + input_->getNullOffset(&status, 0), 0, sizeof(short));
    return statement_->openCursor(&status, database_.transaction(), input_, in_.data(), output_, 0);
}

// Every value of the current row looked at: a blob read whole, the other
// values' bytes summed, so that none of it can be left out.
long RawStatement::touchRow()
{
    Firebird::ThrowStatusWrapper &status = database_.status();
    long sum = 0;
    for (const Field &f : fields_) {
        short null;
        std::memcpy(&null, out_.data() + f.nullOffset, sizeof null);
        if (null)
            continue;
        const unsigned char *data = out_.data() + f.offset;
        if (f.type != SQL_BLOB) {
            for (unsigned i = 0; i < f.length; ++i)
                sum += data[i];
            continue;
        }
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        Firebird::IBlob *blob = database_.attachment()->openBlob(&status, database_.transaction(), &id, 0, nullptr);
        blob_.resize(32768);
        unsigned got = 0;
        int result;
        // RESULT_SEGMENT means the buffer filled before the segment ended, so reading goes on: a
        // 40000-byte segment gives 32768 bytes, then 7232.
        while ((result = blob->getSegment(&status, static_cast<unsigned>(blob_.size()), blob_.data(), &got))
                   == Firebird::IStatus::RESULT_OK
               || result == Firebird::IStatus::RESULT_SEGMENT)
            sum += got;
        blob->close(&status);
    }
    return sum;
}

int RawStatement::readAll(int value)
{
    Firebird::IResultSet *rows = open(value);
    int count = 0;
    long sum = 0;
    while (rows->fetchNext(&database_.status(), out_.data()) == Firebird::IStatus::RESULT_OK) {
        sum += touchRow();
        ++count;
    }
    rows->close(&database_.status());
    // The sum adds unsigned bytes and lengths, so barring overflow the count comes back positive.
    // Testing it makes the result depend on the bytes read.
    return sum >= 0 ? count : -count;
}

double RawStatement::firstDouble(int value)
{
    Firebird::IResultSet *rows = open(value);
    double total = 0;
    if (rows->fetchNext(&database_.status(), out_.data()) == Firebird::IStatus::RESULT_OK) {
        short null;
        std::memcpy(&null, out_.data() + fields_.at(0).nullOffset, sizeof null);
        // SUM over no matching rows still yields one row, holding null, and total then stays 0.
        // The copy converts nothing, so the first column must already be a double.
        if (!null)
            std::memcpy(&total, out_.data() + fields_.at(0).offset, sizeof total);
    }
    rows->close(&database_.status());
    return total;
}

} // namespace comanda::bench
