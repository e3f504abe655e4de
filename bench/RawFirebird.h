#pragma once

// The floors of the database work: Firebird's own client API
// (firebird/Interface.h) with nothing of ours between, as a program that
// knows its one statement would use it. An attachment of its own, one
// read-only read-committed transaction kept open for every read, the
// statement prepared once and its messages laid out by hand.

#include <firebird/Interface.h>

#include <QString>
#include <vector>

namespace comanda::bench {

// An attachment of its own (the embedded engine for a file path) with its
// long read-only read-committed transaction.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    Firebird::IAttachment *attachment() const { return attachment_; }
    Firebird::ITransaction *transaction() const { return transaction_; }
    Firebird::ThrowStatusWrapper &status() { return wrapper_; }

private:
    Firebird::IMaster *master_ = Firebird::fb_get_master_interface();
    Firebird::IStatus *status_;
    Firebird::ThrowStatusWrapper wrapper_;
    Firebird::IAttachment *attachment_ = nullptr;
    Firebird::ITransaction *transaction_ = nullptr;
};

// One statement with one integer parameter ("?"), prepared once and run in
// the database's read transaction.
class RawStatement {
public:
    RawStatement(RawDatabase &database, const char *sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    // Runs it for `value` and reads every row to the end, every value of
    // every column (a blob's content read whole); returns the rows read.
    int readAll(int value);
    // Runs it for `value`: the first column of the first row as a double
    // precision number (0 when null or without rows).
    double firstDouble(int value);

private:
    Firebird::IResultSet *open(int value);
    long touchRow();

    RawDatabase &database_;
    Firebird::IStatement *statement_ = nullptr;
    Firebird::IMessageMetadata *input_ = nullptr;
    Firebird::IMessageMetadata *output_ = nullptr;
    std::vector<unsigned char> in_, out_;
    struct Field {
        unsigned type, offset, nullOffset, length;
    };
    std::vector<Field> fields_;
    std::vector<char> blob_;
};

} // namespace comanda::bench
