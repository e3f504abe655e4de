#pragma once

#include "data/SqlParameters.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace comanda::data {

class DatabaseConnection;

// One parameterised statement on a connection. It is prepared once and may
// be run many times; parameters are named (":p1", ":pMESA", any letter case)
// and bound with the types they are declared with. Parameters that are not
// declared take the type of the value given.
//
//   Query q(conexao, "SELECT SUM(VALOR) AS TOTAL FROM TBANTECIPADO WHERE MESA=:p1",
//           {ParamSpec::integer("P1")});
//   q.setParam("p1", 12);
//   q.open();
//   if (q.next()) total = q.field("TOTAL").toDouble();
//
// Errors raise comanda::Error with the database's text. A statement that is
// executed commits at once and stays prepared for its next run; one that
// returns rows reads a snapshot that ends when it is opened again or
// destroyed, so each opening sees what is committed at that moment.
class Query {
public:
    Query(DatabaseConnection &connection, const QString &sql, QList<ParamSpec> params = {});
    ~Query();

    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const SqlText &text() const { return text_; }
    const QList<ParamSpec> &params() const { return params_; }

    // Sets a parameter by name (without regard to case), converting the
    // value to the declared type. Raises comanda::Error when the value does
    // not convert or the statement has no such parameter.
    void setParam(const QString &name, const QVariant &value);
    void clearParams();
    // The values set since the last clearParams(), by upper-cased name.
    const QHash<QString, QVariant> &paramValues() const { return values_; }

    void open();                  // runs a row-returning statement
    bool next();                  // moves to the next row; false after the last
    QSqlRecord record() const;    // columns (names and types) of the result
    QVariant field(const QString &column) const;   // by column name, any letter case
    QVariant field(int index) const;
    void close();                 // ends the rows and commits
    bool isOpen() const;          // rows are being read

    // Runs a statement that returns no rows; returns the rows affected.
    int execute();

private:
    void bindAndRun();
    const ParamSpec *findSpec(const QString &upperName) const;

    DatabaseConnection &connection_;
    SqlText text_;
    QList<ParamSpec> params_;
    QHash<QString, QVariant> values_;   // by upper-cased name
    QSqlQuery query_;
    bool prepared_ = false;
    bool readRows_ = false;   // the last run returned rows (and holds a snapshot)
};

} // namespace comanda::data
