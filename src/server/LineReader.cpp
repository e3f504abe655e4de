#include "server/LineReader.h"

#include <algorithm>

namespace comanda::server {

std::optional<QByteArray> LineReader::nextLine()
{
    while (!overLimit_) {
        // Bytes already searched are not searched again: a long line that
        // arrives in many small pieces costs one pass, not one per piece.
        const qsizetype newline = buffer_.indexOf('\n', std::max(start_, searched_));
        if (newline < 0) {
            // Drop what has been read, keeping the incomplete line (which
            // may still lose a CR before its LF).
            buffer_.remove(0, start_);
            start_ = 0;
            searched_ = buffer_.size();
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

char *LineReader::room(qsizetype size)
{
    filled_ = buffer_.size();
    buffer_.resize(filled_ + size);
    return buffer_.data() + filled_;
}

void LineReader::commit(qsizetype count)
{
    buffer_.resize(filled_ + count);
}

void LineReader::clear()
{
    buffer_.clear();
    start_ = 0;
    searched_ = 0;
}

} // namespace comanda::server
