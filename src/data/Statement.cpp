/*
 * Runs prepared statements through the Firebird interface and reads their rows. The constructor
 * prepares a statement once and keeps its descriptions; bind() converts the values, and open() or
 * execute() then writes them into a message buffer and runs the handle, as often as needed. open()
 * hands out a ResultCursor, whose next() loads one row into a buffer that value() and
 * engineValue() decode by the offsets gathered at preparation. Blob contents travel apart from the
 * messages, which hold only their ids.
 */
#include "data/Statement.h"

#include "common/Error.h"
#include "data/Attachment.h"
#include "data/FirebirdApi.h"
#include "data/TextCodec.h"
#include "data/Transaction.h"

#include <cstring>
#include <ibase.h>

namespace comanda::data {

namespace {

// The most bytes of a blob written or read in one call. It is also the size of the stack buffer in
// readBlob(), so raising it costs stack.
constexpr unsigned MaxSegment = 32768;

// Whether metadata built for `b` can carry the values `a`. The length test is one-sided on
// purpose: room made for 10 bytes also serves 4, but not 12. Whether a value is null isn't
// compared, because the metadata allows null everywhere. Swapping the arguments would break the
// check.
bool sameTypes(const QList<TypedValue> &a, const QList<TypedValue> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TypedValue &x = a.at(i);
        const TypedValue &y = b.at(i);
        if (x.sqlType != y.sqlType || x.scale != y.scale || x.subType != y.subType || x.charSet != y.charSet
            || x.length() > y.length())
            return false;
    }
    return true;
}

// Takes the pointer by reference and clears it, so that a second call does nothing and
// inputMetadata() cannot mistake a released object for a usable one.
void releaseMetadata(Firebird::IMessageMetadata *&metadata)
{
    if (metadata)
        metadata->release();
    metadata = nullptr;
}

} // namespace

// Prepares the text and reads all that later runs need from its description. The attachment must
// be owned by a shared_ptr: the statement keeps a share of it, so the connection object outlives
// the handle.
Statement::Statement(Attachment &attachment, Transaction &transaction, const QString &sql)
    : text_(sql), status_(std::make_unique<fb::Status>()), attachment_(attachment.shared_from_this())
{
    fb::Status &status = *status_;
    fb::guarded(sql, [&] {
        // The statement's text is in the attachment's character set.
        const QByteArray text = win1252::encode(sql);
        // The flag asks for the descriptions along with the preparation, which spares the metadata
        // calls below further trips to the server.
        handle_ = attachment.handle()->prepare(&status, transaction.handle(), text.size(), text.constData(), SQL_DIALECT_V6,
                                               Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        described_ = handle_->getInputMetadata(&status);
        output_ = handle_->getOutputMetadata(&status);
        const unsigned type = handle_->getType(&status);
        // Only these two types are opened as cursors. Any other, such as a procedure call, goes
        // through open()'s single-row path.
        returnsRows_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
        parameters_ = describeColumns(described_);
        columns_ = describeColumns(output_);
        // Gathered once here, so that a cursor can find each value and its null flag without
        // asking the engine for every row.
        for (unsigned i = 0; i < static_cast<unsigned>(columns_.size()); ++i) {
            rowLayout_.offsets.append(output_->getOffset(&status, i));
            rowLayout_.nullOffsets.append(output_->getNullOffset(&status, i));
        }
        rowLayout_.length = output_->getMessageLength(&status);
    });
}

// This body runs before the members are destroyed, so the status and the attachment are still
// there when the handle is freed.
Statement::~Statement()
{
    releaseMetadata(input_);
    releaseMetadata(described_);
    releaseMetadata(output_);
    fb::endOrRelease(
        handle_, [](Firebird::IStatement *s, Firebird::ThrowStatusWrapper *status) { s->free(status); }, *status_);
}

// Values go by position, one for each marker, so a name used twice needs its value twice. They are
// converted into a separate list first: when one fails, the values of the previous bind() stay
// whole. A missing label becomes "Parameter 1", "Parameter 2" and so on.
void Statement::bind(const QList<QVariant> &values, const QStringList &labels)
{
    if (values.size() != parameters_.size())
        throw Error(QStringLiteral("The statement takes %1 parameter(s), %2 given").arg(parameters_.size()).arg(values.size()));
    QList<TypedValue> bound;
    bound.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        bound.append(toEngine(parameters_.at(i), values.at(i), labels.value(i, QStringLiteral("Parameter %1").arg(i + 1))));
    bound_ = std::move(bound);
}

// Gives the layout of the input message and rebuilds it only when the bound values no longer fit
// the last one. The statement keeps ownership; the pointer holds until the next rebuild.
Firebird::IMessageMetadata *Statement::inputMetadata()
{
    if (input_ && sameTypes(bound_, metadataFor_))
        return input_;
    releaseMetadata(input_);
    fb::Status &status = *status_;
    fb::guarded(text_, [&] {
        // The builder starts from the engine's own description, and each parameter is then
        // overwritten with the type and length of the value actually bound. It has to be released
        // on both ways out.
        Firebird::IMetadataBuilder *builder = described_->getBuilder(&status);
        try {
            for (qsizetype i = 0; i < bound_.size(); ++i) {
                const TypedValue &v = bound_.at(i);
                const unsigned index = static_cast<unsigned>(i);
                builder->setType(&status, index, v.sqlType | 1u); // every parameter may be null
                builder->setSubType(&status, index, v.subType);
                builder->setLength(&status, index, v.length());
                builder->setScale(&status, index, v.scale);
                if (v.sqlType == SQL_VARYING || v.sqlType == SQL_TEXT)
                    builder->setCharSet(&status, index, v.charSet);
            }
            input_ = builder->getMetadata(&status);
        } catch (...) {
            builder->release();
            throw;
        }
        builder->release();
    });
    // Recorded only after a successful build, and not on reuse, so the comparison is with the
    // lengths the metadata really has room for. After a failed build input_ is null, which forces
    // a new one.
    metadataFor_ = bound_;
    return input_;
}

// Writes the bound values into the input message, creating a blob for each blob value. It also
// sets input_ through inputMetadata(), so it must come before the calls that pass input_ to the
// engine.
void Statement::fillMessage(Attachment &attachment, Transaction &transaction)
{
    fb::Status &status = *status_;
    Firebird::IMessageMetadata *metadata = inputMetadata();
    // Resizes and clears in one step, so nothing of an earlier run stays behind a null or a
    // shorter value.
    inputMessage_.fill('\0', metadata->getMessageLength(&status));
    auto *message = reinterpret_cast<unsigned char *>(inputMessage_.data());
    for (qsizetype i = 0; i < bound_.size(); ++i) {
        const TypedValue &v = bound_.at(i);
        const unsigned index = static_cast<unsigned>(i);
        unsigned char *data = message + metadata->getOffset(&status, index);
        // The engine's null flag is a two-byte integer: -1 for null, 0 for a value. A null's data
        // bytes stay zero.
        const short null = v.null ? -1 : 0;
        std::memcpy(message + metadata->getNullOffset(&status, index), &null, sizeof null);
        if (v.null)
            continue;
        if (v.blob) {
            ISC_QUAD id{};
            // The blob is made anew on each run, in the transaction that runs the statement, and
            // createBlob() fills in the id. 70000 bytes go out as segments of 32768, 32768 and
            // 4464; empty content writes none and still yields a blob.
            Firebird::IBlob *blob = attachment.handle()->createBlob(&status, transaction.handle(), &id, 0, nullptr);
            try {
                for (qsizetype at = 0; at < v.bytes.size(); at += MaxSegment) {
                    const auto part = static_cast<unsigned>(std::min<qsizetype>(MaxSegment, v.bytes.size() - at));
                    blob->putSegment(&status, part, v.bytes.constData() + at);
                }
                blob->close(&status); // releases it
            } catch (...) {
                blob->release();
                throw;
            }
            std::memcpy(data, &id, sizeof id);
        } else if (v.sqlType == SQL_VARYING) {
            // A varying text is a two-byte length followed by its bytes: "Mesa" takes six bytes,
            // the first two holding 4.
            const auto size = static_cast<quint16>(v.bytes.size());
            std::memcpy(data, &size, sizeof size);
            std::memcpy(data + sizeof size, v.bytes.constData(), v.bytes.size());
        } else {
            std::memcpy(data, v.bytes.constData(), v.bytes.size());
        }
    }
}

// Runs the statement and returns a cursor placed before its first row. The run is counted before
// it starts, so a failed one counts too.
std::unique_ptr<ResultCursor> Statement::open(Attachment &attachment, Transaction &transaction)
{
    fb::Status &status = *status_;
    ++runs_;
    return fb::guarded(text_, [&] {
        fillMessage(attachment, transaction);
        if (!returnsRows_) {
            // A change that returns one row (INSERT ... RETURNING).
            auto row = std::make_unique<ResultCursor>(nullptr, columns_, rowLayout_, status, attachment, transaction, text_);
            // The engine writes the row straight into the cursor's buffer. The cursor has no
            // result set, which is how next() knows that its row is already there.
            handle_->execute(&status, transaction.handle(), input_, inputMessage_.data(), output_, row->rowBuffer());
            return row;
        }
        Firebird::IResultSet *rows = handle_->openCursor(&status, transaction.handle(), input_, inputMessage_.data(), output_, 0);
        return std::make_unique<ResultCursor>(rows, columns_, rowLayout_, status, attachment, transaction, text_);
    });
}

// Runs the statement for its effect and returns the number of records it changed.
qint64 Statement::execute(Attachment &attachment, Transaction &transaction)
{
    fb::Status &status = *status_;
    ++runs_;
    return fb::guarded(text_, [&] {
        fillMessage(attachment, transaction);
        // Values that the statement returns need somewhere to go; they land here and are dropped.
        // Use open() to read them.
        QByteArray output(static_cast<qsizetype>(output_->getMessageLength(&status)), '\0');
        handle_->execute(&status, transaction.handle(), input_, inputMessage_.data(), output_, output.data());
        return static_cast<qint64>(handle_->getAffectedRecords(&status));
    });
}

// Takes a share of the attachment, so it lasts as long as the cursor. The transaction is shared
// only if a shared_ptr owns it: locking the weak pointer gives null otherwise, where
// shared_from_this() would throw, and the caller must then keep the transaction alive.
ResultCursor::ResultCursor(Firebird::IResultSet *handle, const QList<Column> &columns, const RowLayout &layout,
                           fb::Status &status, Attachment &attachment, Transaction &transaction, QString statement)
    : handle_(handle), columns_(columns), layout_(layout), status_(status), row_(layout.length, '\0'),
      attachment_(attachment.shared_from_this()), keptTransaction_(transaction.weak_from_this().lock()),
      transaction_(transaction), statement_(std::move(statement))
{
}

// The result set is closed before the members go, so while the cursor still holds its attachment.
ResultCursor::~ResultCursor()
{
    fb::endOrRelease(
        handle_, [](Firebird::IResultSet *r, Firebird::ThrowStatusWrapper *status) { r->close(status); }, status_);
}

// Moves to the next row and returns false when there is none. Each fetch overwrites the same
// buffer, so pointers from valueData() are good only until the next call.
bool ResultCursor::next()
{
    // The single row was delivered by the run itself: the first call returns true without
    // fetching, later ones false.
    if (!handle_) {
        const bool first = !singleRowRead_;
        singleRowRead_ = true;
        return first;
    }
    return fb::guarded(statement_, [&] { return handle_->fetchNext(&status_, row_.data()) == Firebird::IStatus::RESULT_OK; });
}

// Points into the current row, or is null when the column is. Call it only after next() has
// returned true, since the buffer holds no row before that.
const unsigned char *ResultCursor::valueData(qsizetype index) const
{
    if (index < 0 || index >= columns_.size())
        throw Error(QStringLiteral("Field index %1 out of range").arg(index));
    const auto *row = reinterpret_cast<const unsigned char *>(row_.constData());
    short null;
    std::memcpy(&null, row + layout_.nullOffsets.at(index), sizeof null);
    return null ? nullptr : row + layout_.offsets.at(index);
}

// A null column gives an invalid QVariant. The callback lets the decoder fetch a blob's content
// from the id in the row, so a blob has to be read while the transaction can still open it.
QVariant ResultCursor::value(qsizetype index) const
{
    const unsigned char *data = valueData(index);
    if (!data)
        return QVariant();
    return fromEngine(columns_.at(index), data, [this](const unsigned char *id) { return readBlob(id); });
}

EngineValue ResultCursor::engineValue(qsizetype index) const
{
    const unsigned char *data = valueData(index);
    if (!data)
        return EngineValue();
    return readEngine(columns_.at(index), data, [this](const unsigned char *id) { return readBlob(id); });
}

QByteArray ResultCursor::readBlob(const unsigned char *blobId) const
{
    fb::Status &status = status_;
    return fb::guarded(statement_, [&] {
        ISC_QUAD id;
        // Copied out because the row is a plain byte buffer, which promises no alignment for an
        // ISC_QUAD.
        std::memcpy(&id, blobId, sizeof id);
        Firebird::IBlob *blob = attachment_->handle()->openBlob(&status, transaction_.handle(), &id, 0, nullptr);
        QByteArray content;
        char buffer[MaxSegment];
        try {
            for (;;) {
                unsigned got = 0;
                const int result = blob->getSegment(&status, sizeof buffer, buffer, &got);
                // RESULT_SEGMENT means that the buffer was full before the segment ended, and the
                // rest comes with the next call. A segment of 40000 bytes arrives as 32768 with
                // that result and 7232 with RESULT_OK. Treating it as the end would cut the
                // content short.
                if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT)
                    break;
                content.append(buffer, got);
            }
            blob->close(&status); // releases it
        } catch (...) {
            blob->release();
            throw;
        }
        return content;
    });
}

} // namespace comanda::data
