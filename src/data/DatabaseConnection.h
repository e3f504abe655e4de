#pragma once

#include <QSqlDatabase>
#include <QString>

class QSqlError;

namespace comanda::data {

// The database's own text of an error, as the tablets receive it.
QString databaseErrorText(const QSqlError &error);

// How to reach the database: a file path (the embedded engine opens it in
// this process) or a server form ("host:path", "host/port:path").
struct DatabaseSettings {
    QString database;
    QString user;
    QString password;   // a secret: never logged
};

// One attachment to the restaurant's Firebird database, with the character
// set WIN1252. Every statement commits on its own as soon as it has run (a
// query once it is closed); nothing here opens a transaction.
//
// A connection belongs to the thread that created it and is used only there.
class DatabaseConnection {
public:
    // Opens the attachment; raises comanda::Error with the database's own
    // error text when it cannot be opened.
    explicit DatabaseConnection(const DatabaseSettings &settings);
    ~DatabaseConnection();

    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // The attachment, opened again first if it was closed.
    QSqlDatabase database();
    bool isOpen() const;

private:
    void open();

    QString connectionName_;
    QSqlDatabase db_;
};

} // namespace comanda::data
