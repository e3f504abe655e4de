#pragma once

#include <QString>
#include <stdexcept>

namespace comanda {

// The one exception type of the system. Its message is the text the tablet
// receives when a call fails, so it is kept exactly as the system words it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}

    virtual ~Error() = default;

    const QString &message() const noexcept { return message_; }
    // What the operator's log adds to the message: for a database error
    // the statement that failed (our own text, never the tablet's); empty
    // for others.
    virtual QString logDetail() const { return QString(); }

private:
    QString message_;
};

// Raised when a kitchen print run is abandoned on purpose ("Operation aborted").
class AbortError : public Error {
public:
    AbortError() : Error(QStringLiteral("Operation aborted")) {}
};

} // namespace comanda
