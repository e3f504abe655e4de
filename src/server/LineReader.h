#pragma once

#include "server/JsonRpc.h"

#include <QByteArray>
#include <optional>

namespace comanda::server {

// Splits the bytes of a connection into request lines: each line ends with
// LF (a CR before it is dropped); blank lines are skipped. Bytes of a line
// not yet complete stay until more arrive.
//
// No line may be longer than the limit, however its bytes arrive: at a
// longer line, complete or not, the reader gives no further lines and
// overLimit() turns true.
class LineReader {
public:
    explicit LineReader(qsizetype maxLineBytes = rpc::MaxLineBytes) : maxLine_(maxLineBytes) {}

    // A new limit for the lines not read yet.
    void setLimit(qsizetype maxLineBytes) { maxLine_ = maxLineBytes; }

    void append(const QByteArray &bytes) { buffer_.append(bytes); }
    // Room for up to `size` more bytes at the end, to be filled and then
    // kept with commit(count of bytes written there), with no other call
    // between. Reading into it spares a buffer per piece.
    char *room(qsizetype size);
    void commit(qsizetype count);

    // The next complete, non-blank line, or nothing until more bytes come
    // (or ever again, once a line was over the limit).
    std::optional<QByteArray> nextLine();

    // True once a line longer than the limit was met.
    bool overLimit() const { return overLimit_; }

    void clear();

private:
    qsizetype maxLine_;
    QByteArray buffer_;
    qsizetype filled_ = 0; // the bytes before room() was given
    qsizetype start_ = 0; // where the unread bytes begin
    qsizetype searched_ = 0; // no line feed before this, from start_ on
    bool overLimit_ = false;
};

} // namespace comanda::server
