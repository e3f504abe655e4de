/*
 * Builds database errors whose shown sentence is separate from the engine's text. For a conflict
 * the sentence comes from busyText(), with the table that changedTable() reads from the statement.
 * withStatement() and metBy() return reworded copies as callers learn more.
 */
#include "data/DatabaseError.h"

#include <QRegularExpression>
#include <ibase.h>

namespace comanda::data {

// The base is initialised before the members, so the statement is still whole when changedTable()
// reads it; only then is it moved.
DatabaseError::DatabaseError(const QString &engineText, QString statement, Kind kind, QList<long> codes)
    : Error(kind == Kind::Conflict ? busyText(changedTable(statement), QString()) : engineText), engineText_(engineText),
      statement_(std::move(statement)), kind_(kind), codes_(std::move(codes))
{
}

DatabaseError::DatabaseError(const QString &shown, const DatabaseError &from)
    : Error(shown), engineText_(from.engineText_), statement_(from.statement_), kind_(from.kind_), codes_(from.codes_)
{
}

bool DatabaseError::isUpdateConflict() const noexcept
{
    return has(isc_update_conflict);
}

QString DatabaseError::logDetail() const
{
    QString detail;
    // Added only when the message differs from it, with its line breaks replaced.
    if (message() != engineText_)
        detail += QStringLiteral(" [database: ") + QString(engineText_).replace(QLatin1Char('\n'), QLatin1String(" | "))
            + QLatin1Char(']');
    if (!statement_.isEmpty())
        detail += QStringLiteral(" [statement: ") + statement_ + QLatin1Char(']');
    return detail;
}

DatabaseError DatabaseError::withStatement(const QString &statement) const
{
    // The first statement recorded stays. Otherwise the error is rebuilt from the engine's text,
    // so that a conflict's sentence can name the table.
    if (!statement_.isEmpty())
        return *this;
    return DatabaseError(engineText_, statement, kind_, codes_);
}

DatabaseError DatabaseError::metBy(const QString &who) const
{
    if (!isConflict())
        return *this;
    return DatabaseError(busyText(changedTable(statement_), who), *this);
}

QString busyText(const QString &table, const QString &who)
{
    const QString what =
        table.isEmpty() ? QStringLiteral("Os registros pedidos estão") : QStringLiteral("Os registros de %1 estão").arg(table);
    const QString text = what + QStringLiteral(" em uso por outro terminal; nada foi alterado. Tente novamente em instantes.");
    return who.isEmpty() ? text : who + QStringLiteral(": ") + text;
}

QString changedTable(const QString &statement)
{
    // The longer UPDATE OR INSERT INTO stands before UPDATE; the other way round, OR would be
    // taken for the table.
    static const QRegularExpression changing(
        QStringLiteral("^\\s*(?:UPDATE\\s+OR\\s+INSERT\\s+INTO|UPDATE|DELETE\\s+FROM|INSERT\\s+INTO|MERGE\\s+INTO)\\s+"
                       "(\"[^\"]+\"|[A-Z_][A-Z0-9_$]*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = changing.match(statement);
    if (!match.hasMatch())
        return QString();
    QString table = match.captured(1);
    // A quoted name keeps its letter case and loses its quotes; an unquoted tbproduto becomes
    // TBPRODUTO, as the engine stores it.
    if (table.startsWith(QLatin1Char('"')))
        return table.mid(1, table.size() - 2);
    return table.toUpper();
}

} // namespace comanda::data
