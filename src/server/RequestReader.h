#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <memory>
#include <optional>

namespace comanda::server {

// The members of a request object the protocol looks at; a member that is
// absent is undefined.
struct RequestFields {
    bool hasId = false;
    QJsonValue id{QJsonValue::Undefined};
    QJsonValue jsonrpc{QJsonValue::Undefined};
    QJsonValue method{QJsonValue::Undefined};
    QJsonValue params{QJsonValue::Undefined};
};

// A session's reader of request lines on its fast path: a line that holds
// one request object is read with simdjson into the fields the protocol
// looks at, with the values Qt's reader gives them. Whatever it cannot
// vouch for reads as nothing, and the caller reads that line with Qt's
// reader, which gives the answer (a parse error's text, a batch, a value
// only Qt's reader takes):
// - a line that is not JSON to simdjson, or not an object, or longer than
//   MaxFastLineBytes, or nested deeper than MaxFastDepth;
// - an object anywhere in it that holds a key twice (Qt keeps the last);
// - a number written as negative zero with a fraction or exponent, which
//   Qt reads as a whole zero.
// A whole number written with a fraction or an exponent is held as an
// integer when it fits in 64 bits, as Qt's reader holds it.
// simdjson refuses what Qt also refuses and more (unescaped control
// characters, lone surrogates, a leading byte order mark), never less.
//
// Its buffers grow with the longest line read, up to MaxFastLineBytes'
// worth, and are kept for the next line.
class RequestReader {
public:
    static constexpr qsizetype MaxFastLineBytes = qsizetype{16} * 1024;
    static constexpr size_t MaxFastDepth = 64;

    RequestReader();
    ~RequestReader();
    RequestReader(const RequestReader &) = delete;
    RequestReader &operator=(const RequestReader &) = delete;

    std::optional<RequestFields> read(const QByteArray &line);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

} // namespace comanda::server
