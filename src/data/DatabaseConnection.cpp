/*
 * Makes the attachment and the read transaction on demand and keeps statements and queries by
 * their text. A failure inside guarded() that reports a lost connection leads to forget(), after
 * which attachment() makes a new one. The generation number ties a statement to the attachment it
 * was made on.
 */
#include "data/DatabaseConnection.h"

#include "data/Attachment.h"
#include "data/DatabaseError.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "data/Transaction.h"

namespace comanda::data {

namespace {

// Statements kept per connection; the catalogue and the print runs use fewer.
constexpr qsizetype MaxKeptStatements = 128;
// Queries kept per connection: the lookups' few texts.
constexpr qsizetype MaxKeptQueries = 16;

} // namespace

DatabaseConnection::DatabaseConnection(const DatabaseSettings &settings) : settings_(settings)
{
    attachment();
}

DatabaseConnection::~DatabaseConnection()
{
    queries_.clear(); // they give their statements back to this connection
    forget();
}

Attachment &DatabaseConnection::attachment()
{
    if (!attachment_) {
        attachment_ = std::make_shared<Attachment>(settings_);
        // Counts on both events: the first attachment is generation 1, its loss makes 2, the next
        // attachment 3.
        ++generation_;
    }
    return *attachment_;
}

Transaction &DatabaseConnection::readTransaction()
{
    if (!readTransaction_)
        readTransaction_ = guarded([&] { return std::make_shared<Transaction>(attachment(), Transaction::Kind::ReadOnly); });
    return *readTransaction_;
}

std::shared_ptr<Transaction> DatabaseConnection::beginWrite()
{
    return guarded([&] { return std::make_shared<Transaction>(attachment(), Transaction::Kind::Write, settings_.lockTimeoutS); });
}

std::unique_ptr<Statement> DatabaseConnection::takeStatement(const QString &sql)
{
    auto kept = statements_.find(sql);
    if (kept != statements_.end()) {
        // The statement leaves the map, so two users of one text never share it; the second gets
        // its own.
        std::unique_ptr<Statement> statement = std::move(kept->second);
        statements_.erase(kept);
        return statement;
    }
    return prepare(sql);
}

std::unique_ptr<Statement> DatabaseConnection::prepare(const QString &sql)
{
    return guarded([&] { return std::make_unique<Statement>(attachment(), readTransaction(), sql); });
}

void DatabaseConnection::giveBack(std::unique_ptr<Statement> statement, quint64 generation)
{
    // A statement refused here is destroyed with the parameter.
    if (!statement || generation != generation_ || !attachment_ || statements_.size() >= MaxKeptStatements)
        return;
    const QString sql = statement->text();
    // If this text is already kept, that statement stays and this one is destroyed.
    statements_.emplace(sql, std::move(statement));
}

Query &DatabaseConnection::keptQuery(const QString &sql, const QList<ParamSpec> &params)
{
    if (auto kept = queries_.find(sql); kept != queries_.end()) {
        kept->second->close();
        kept->second->clearParams();
        return *kept->second;
    }
    // A seventeenth text drops the sixteen kept queries together, ending the references handed out
    // for them.
    if (static_cast<qsizetype>(queries_.size()) >= MaxKeptQueries)
        queries_.clear();
    return *queries_.emplace(sql, std::make_unique<Query>(*this, sql, params)).first->second;
}

void DatabaseConnection::forgetWhenLost()
{
    try {
        // Rethrows the exception being handled to learn its type, so this may run only inside a
        // catch block, as in guarded().
        throw;
    } catch (const DatabaseError &e) {
        if (e.connectionLost())
            forget();
    } catch (...) {
    }
}

void DatabaseConnection::forget()
{
    // What was made on the attachment goes before the attachment itself.
    statements_.clear();
    readTransaction_.reset();
    if (attachment_)
        ++generation_; // what callers hold of it is stale from now on
    attachment_.reset();
}

} // namespace comanda::data
