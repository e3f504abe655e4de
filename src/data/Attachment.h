#pragma once

#include <QString>

namespace Firebird {
class IAttachment;
}

namespace comanda::data {

struct DatabaseSettings;

// One attachment to a Firebird database, with the character set WIN1252:
// embedded (a file path) or through a server ("host:path", "host/port:path").
// Detached when it goes; a lost attachment is let go without a word.
class Attachment {
public:
    // Raises DatabaseError with the engine's text when it cannot attach.
    explicit Attachment(const DatabaseSettings &settings);
    ~Attachment();

    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    Firebird::IAttachment *handle() const { return handle_; }

private:
    Firebird::IAttachment *handle_ = nullptr;
};

} // namespace comanda::data
