/*
 * Prepares one sum query on the connection it is given and runs it on demand for a table number.
 * The constructor sizes one input and one output buffer from the statement's metadata, and each
 * run overwrites them, so an object serves one caller at a time. Attachment and transaction are
 * borrowed from the connection, which must outlive the object.
 */
#pragma once

#include "data/Attachment.h"
#include "data/DatabaseConnection.h"
#include "data/Transaction.h"

#include <firebird/Interface.h>

#include <cstring>
#include <vector>

namespace comanda::bench {

// The statement prepared once through Firebird's own API and run in the
// connection's read transaction: input and output messages by hand.
class RawAdvance {
public:
    explicit RawAdvance(data::DatabaseConnection &connection)
        : transaction_(connection.readTransaction()), status_(master_->getStatus()), wrapper_(status_)
    {
        statement_ = connection.attachment().handle()->prepare(
            &wrapper_, transaction_.handle(), 0, "SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=? AND STATUS='A'", 3,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        input_ = statement_->getInputMetadata(&wrapper_);
        output_ = statement_->getOutputMetadata(&wrapper_);
        in_.resize(input_->getMessageLength(&wrapper_));
        out_.resize(output_->getMessageLength(&wrapper_));
    }
    ~RawAdvance()
    {
        output_->release();
        input_->release();
        statement_->free(&wrapper_);
        status_->dispose();
    }

    double run(int mesa)
    {
        // The metadata decides where the value and its null indicator lie in the message. The
        // indicator is a separate short, and 0 marks the value as present.
        std::memcpy(in_.data() + input_->getOffset(&wrapper_, 0), &mesa, sizeof mesa);
        std::memset(in_.data() + input_->getNullOffset(&wrapper_, 0), 0, sizeof(short));
        Firebird::IResultSet *rows = statement_->openCursor(&wrapper_, transaction_.handle(), input_, in_.data(), output_, 0);
        double total = 0;
        if (rows->fetchNext(&wrapper_, out_.data()) == Firebird::IStatus::RESULT_OK)
            std::memcpy(&total, out_.data() + output_->getOffset(&wrapper_, 0), sizeof total);
        rows->close(&wrapper_);
        return total;
    }

private:
    // Stands before status_ and wrapper_ because members initialize in declaration order: the
    // status comes from the master, and the wrapper is built on the status.
    Firebird::IMaster *master_ = Firebird::fb_get_master_interface();
    data::Transaction &transaction_;
    Firebird::IStatus *status_;
    Firebird::ThrowStatusWrapper wrapper_;
    Firebird::IStatement *statement_ = nullptr;
    Firebird::IMessageMetadata *input_ = nullptr;
    Firebird::IMessageMetadata *output_ = nullptr;
    std::vector<unsigned char> in_, out_;
};

} // namespace comanda::bench
