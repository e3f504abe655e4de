#include "server/LineReader.h"

namespace comanda::server {

std::optional<QByteArray> LineReader::nextLine()
{
    while (!overLimit_) {
        const qsizetype newline = buffer_.indexOf('\n', start_);
        if (newline < 0) {
            // Drop what has been read, keeping the incomplete line (which
            // may still lose a CR before its LF).
            buffer_.remove(0, start_);
            start_ = 0;
            overLimit_ = buffer_.size() > maxLine_ + 1 || (buffer_.size() == maxLine_ + 1 && !buffer_.endsWith('\r'));
            return std::nullopt;
        }
        QByteArray line = buffer_.mid(start_, newline - start_);
        start_ = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        overLimit_ = line.size() > maxLine_;
        if (!overLimit_ && !line.trimmed().isEmpty())
            return line;
    }
    return std::nullopt;
}

void LineReader::clear()
{
    buffer_.clear();
    start_ = 0;
}

} // namespace comanda::server
