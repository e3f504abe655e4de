#pragma once

#include <QByteArray>
#include <optional>

namespace comanda::server {

// Splits the bytes of a connection into request lines: each line ends with
// LF (a CR before it is dropped); blank lines are skipped. Bytes of a line
// not yet complete stay until more arrive.
class LineReader {
public:
    void append(const QByteArray &bytes) { buffer_.append(bytes); }

    // The next complete, non-blank line, or nothing until more bytes come.
    std::optional<QByteArray> nextLine();

    // Bytes received that belong to no complete line yet.
    qsizetype pendingSize() const { return buffer_.size() - start_; }
    void clear();

private:
    QByteArray buffer_;
    qsizetype start_ = 0;   // where the unread bytes begin
};

} // namespace comanda::server
