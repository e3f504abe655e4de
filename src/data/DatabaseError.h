#pragma once

#include "common/Error.h"

#include <QString>

namespace comanda::data {

// A failure reported by the database engine. The message is the engine's
// own text, as the tablets receive it; the statement that failed goes only
// to the operator's log. `connectionLost` tells that the attachment is gone
// (network error, server shut down or restarted) and must be made afresh.
class DatabaseError : public Error {
public:
    DatabaseError(const QString &engineText, QString statement, bool connectionLost)
        : Error(engineText), statement_(std::move(statement)), connectionLost_(connectionLost)
    {
    }

    const QString &statement() const noexcept { return statement_; }
    bool connectionLost() const noexcept { return connectionLost_; }

    QString logDetail() const override
    {
        return statement_.isEmpty() ? QString() : QStringLiteral(" [statement: ") + statement_ + QLatin1Char(']');
    }

    // The same failure, with the statement it belongs to.
    DatabaseError withStatement(const QString &statement) const
    {
        return DatabaseError(message(), statement_.isEmpty() ? statement : statement_, connectionLost_);
    }

private:
    QString statement_;
    bool connectionLost_;
};

} // namespace comanda::data
