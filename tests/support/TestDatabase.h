#pragma once

#include "support/QtPrinters.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

namespace comanda::data {
class DatabaseConnection;
}

namespace comanda::test {

// A fresh Firebird database file for one test, built from db/schema.sql, in a
// temporary directory of its own that disappears with the object.
//
// The first database of a test process is made by db/create-database into a
// template file; every further one is a copy of that template, so a new
// database costs a file copy. With demo data the template is built from
// db/demo.sql for this computer's host name; after copying, the printer
// stations' paths (TBTODOCAIXA.CAMINHO) are moved from the template's folder
// to this database's directory, so demo printer output lands in directory().
//
// exec(), scalar() and rows() run fixture and check statements on a
// connection of the object's own (character set WIN1252, each statement in
// a transaction of its own, committed at once), with positional '?'
// parameters. They throw std::runtime_error carrying the statement and the
// database's error text.
// The connection attaches at the first such call and stays attached. The
// embedded engine locks a file to the one process that has it attached (more
// connections inside that process are fine): before a test starts another
// process on the file (a server executable, isql-fb), it calls detach(); the
// next helper call attaches again. Call them from the thread that created the
// object.
class TestDatabase {
public:
    TestDatabase();
    explicit TestDatabase(bool withDemoData);
    ~TestDatabase();

    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // The database file.
    QString path() const;
    // Its temporary directory; tests may put printer output files there.
    QString directory() const;

    static QString user(); // "SYSDBA"
    static QString password(); // a fixed value; the embedded engine does not check it

    // The folder of schema.sql, demo.sql and create-database: the environment
    // variable COMANDA_DB_DIR, else the source tree's db folder.
    static QString scriptsDirectory();
    // db/create-database
    static QString createDatabaseScript();
    // The folder of the built executables (comanda-server, comanda-client).
    static QString binaryDirectory();

    void exec(const QString &sql, const QVariantList &params = {}) const;
    // The first column of the first row; an invalid QVariant without a row.
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const;
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {}) const;
    // Closes the helper connection, leaving the file free for other processes.
    void detach() const;

private:
    // Runs one statement; `read` receives each row.
    void run(const QString &sql, const QVariantList &params, const std::function<void(const QVariantList &)> &read) const;

    QTemporaryDir directory_;
    QString path_;
    mutable std::unique_ptr<data::DatabaseConnection> connection_; // attached while set
};

} // namespace comanda::test
