#pragma once

#include "common/Error.h"

#include <QList>
#include <QString>

namespace comanda::data {

// A failure reported by the database engine. The message is the text the
// tablets receive: the engine's own text, except for a conflict with
// another transaction, which is told in one clear sentence naming what was
// busy. The engine's text and the statement that failed go to the
// operator's log.
class DatabaseError : public Error {
public:
    enum class Kind {
        Failure, // anything else: a constraint, a missing table, a conversion
        ConnectionLost, // network error, server shut down or restarted: attach afresh
        Conflict, // a row another transaction holds: lock timeout, update conflict, deadlock
    };

    // `codes`: the engine's error codes, in order.
    DatabaseError(const QString &engineText, QString statement, Kind kind, QList<long> codes = {});

    const QString &statement() const noexcept { return statement_; }
    const QString &engineText() const noexcept { return engineText_; }
    Kind kind() const noexcept { return kind_; }
    bool connectionLost() const noexcept { return kind_ == Kind::ConnectionLost; }
    bool isConflict() const noexcept { return kind_ == Kind::Conflict; }
    // A row changed by another transaction: by one that committed while
    // this one waited (running the statement again may succeed), or, as
    // the engine words a wait that ran out, by one that still holds it.
    bool isUpdateConflict() const noexcept;
    bool has(long code) const noexcept { return codes_.contains(code); }

    QString logDetail() const override;

    // The same failure, with the statement it belongs to.
    DatabaseError withStatement(const QString &statement) const;
    // A conflict told as met by `who` (a provider's name).
    DatabaseError metBy(const QString &who) const;

private:
    DatabaseError(const QString &shown, const DatabaseError &from);

    QString engineText_;
    QString statement_;
    Kind kind_;
    QList<long> codes_;
};

// The sentence a tablet receives for a conflict over the rows of `table`
// (empty when the statement names none), met by `who` (may be empty).
QString busyText(const QString &table, const QString &who);

// The table a changing statement writes (UPDATE, DELETE FROM, INSERT INTO,
// UPDATE OR INSERT INTO, MERGE INTO), in upper case; empty for others.
QString changedTable(const QString &statement);

} // namespace comanda::data
