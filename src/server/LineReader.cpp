#include "server/LineReader.h"

namespace comanda::server {

std::optional<QByteArray> LineReader::nextLine()
{
    for (;;) {
        const qsizetype newline = buffer_.indexOf('\n', start_);
        if (newline < 0) {
            // Drop what has been read, keeping the incomplete line.
            buffer_.remove(0, start_);
            start_ = 0;
            return std::nullopt;
        }
        QByteArray line = buffer_.mid(start_, newline - start_);
        start_ = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            return line;
    }
}

void LineReader::clear()
{
    buffer_.clear();
    start_ = 0;
}

} // namespace comanda::server
