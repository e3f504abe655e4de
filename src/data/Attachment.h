#pragma once

#include <QString>
#include <memory>

namespace Firebird {
class IAttachment;
}

namespace comanda::data {

struct DatabaseSettings;

// One attachment to a Firebird database, with the character set WIN1252:
// embedded (a file path) or through a server ("host:path", "host/port:path").
// Detached when it goes; a lost attachment is let go without a word.
//
// Held by shared pointer: the transactions, statements and cursors made on
// it keep it, so it goes only after them, even when its connection was lost.
class Attachment : public std::enable_shared_from_this<Attachment> {
public:
    // Attach opens an existing database; Create makes a new one (UTF8 by
    // default), failing when it exists.
    enum class Open { Attach, Create };

    // Raises DatabaseError with the engine's text when it cannot attach.
    explicit Attachment(const DatabaseSettings &settings, Open open = Open::Attach);
    ~Attachment();

    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    Firebird::IAttachment *handle() const { return handle_; }

private:
    Firebird::IAttachment *handle_ = nullptr;
};

} // namespace comanda::data
