#pragma once

#include "data/Column.h"
#include "data/TypedValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace Firebird {
class IStatement;
class IMessageMetadata;
class IResultSet;
} // namespace Firebird

namespace comanda::data {

class Attachment;
class Transaction;
class ResultCursor;
namespace fb {
class Status;
}

// Where each column's value and null flag lie in a row's message, and the
// message's length: worked out once per statement.
struct RowLayout {
    QList<unsigned> offsets;
    QList<unsigned> nullOffsets;
    unsigned length = 0;
};

// One prepared statement with positional parameters ("?"), described by
// the engine: its parameters and its result columns. Values are bound
// first, converted for the type the engine describes for each parameter
// (a value that does not fit fails before anything runs); then the
// statement runs, as often as wanted.
class Statement {
public:
    // Prepares the statement; raises DatabaseError carrying the statement.
    Statement(Attachment &attachment, Transaction &transaction, const QString &sql);
    ~Statement();

    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    const QString &text() const { return text_; }
    bool returnsRows() const { return returnsRows_; }
    const QList<Column> &parameters() const { return parameters_; }
    const QList<Column> &columns() const { return columns_; }
    // How often it was run (opened or executed), failures included.
    int runs() const { return runs_; }
    // Whether the engine describes `other` with the same parameters and
    // columns: a statement kept from before a change of the table's
    // columns no longer does.
    bool describesLike(const Statement &other) const
    {
        return parameters_ == other.parameters_ && columns_ == other.columns_ && returnsRows_ == other.returnsRows_;
    }

    // Converts one value per parameter, in order; `labels` name them in
    // failures ("Parameter P1", "Field 'ID'").
    void bind(const QList<QVariant> &values, const QStringList &labels);

    // Runs the bound statement and returns its rows, read through the
    // attachment within the transaction (which must outlive the cursor).
    // A statement that changes data and returns one row (INSERT ...
    // RETURNING) runs at once and gives that row.
    std::unique_ptr<ResultCursor> open(Attachment &attachment, Transaction &transaction);
    // Runs the bound statement; returns the rows it changed.
    qint64 execute(Attachment &attachment, Transaction &transaction);

private:
    struct Message;

    Firebird::IMessageMetadata *inputMetadata();
    // Fills the input message with the bound values, writing blobs first.
    void fillMessage(Attachment &attachment, Transaction &transaction);

    QString text_;
    int runs_ = 0;
    // The status vector of every call on the statement and its cursors,
    // made once.
    std::unique_ptr<fb::Status> status_;
    std::shared_ptr<Attachment> attachment_; // kept while the statement is
    Firebird::IStatement *handle_ = nullptr;
    Firebird::IMessageMetadata *described_ = nullptr; // parameters, as the engine describes them
    Firebird::IMessageMetadata *output_ = nullptr;
    QList<Column> parameters_;
    QList<Column> columns_;
    RowLayout rowLayout_;
    bool returnsRows_ = false;
    // The bound values and the message that carries them; its metadata is
    // made again only when the values' types change.
    QList<TypedValue> bound_;
    QList<TypedValue> metadataFor_;
    Firebird::IMessageMetadata *input_ = nullptr;
    QByteArray inputMessage_;
};

// The rows of an opened statement, one at a time. Closed when it goes.
class ResultCursor {
public:
    // Without `handle`: the one row a change returned, in rowBuffer().
    // `status` (the statement's) serves every call of the cursor.
    ResultCursor(Firebird::IResultSet *handle, const QList<Column> &columns, const RowLayout &layout, fb::Status &status,
                 Attachment &attachment, Transaction &transaction, QString statement);
    ~ResultCursor();

    ResultCursor(const ResultCursor &) = delete;
    ResultCursor &operator=(const ResultCursor &) = delete;

    // Moves to the next row; false after the last.
    bool next();
    // A column of the current row (see fromEngine() for the value types).
    QVariant value(qsizetype index) const;
    // The same taken apart (readEngine()); a Text value points into the
    // row, valid until the next call of next().
    EngineValue engineValue(qsizetype index) const;

    void *rowBuffer() { return row_.data(); }

private:
    // Where the column's value lies in the row; nullptr when it is null.
    const unsigned char *valueData(qsizetype index) const;
    QByteArray readBlob(const unsigned char *blobId) const;

    Firebird::IResultSet *handle_;
    const QList<Column> &columns_;
    const RowLayout &layout_;
    fb::Status &status_;
    QByteArray row_;
    std::shared_ptr<Attachment> attachment_; // kept while the cursor is open
    std::shared_ptr<Transaction> keptTransaction_; // the same, when shared
    Transaction &transaction_;
    QString statement_;
    bool singleRowRead_ = false;
};

} // namespace comanda::data
