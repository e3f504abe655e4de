#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QTemporaryDir>

namespace comanda::test {

// A Firebird server process of the test's own: Debian's server binary on a
// free loopback port, with a private configuration, security database (user
// SYSDBA) and lock folder in a temporary folder, so it neither needs nor
// disturbs a system service. Started by the constructor, stopped when it goes.
class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();

    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    quint16 port() const { return port_; }
    // The server form of a database file's path: "127.0.0.1/port:path".
    QString address(const QString &databasePath) const;

    static QString user(); // "SYSDBA"
    static QString password();

    // Runs `sql` on the database at `databasePath` through this server, in
    // an attachment of its own, with `values` bound to :p1, :p2, ...;
    // returns the first value of its first row when it returns rows.
    QVariant run(const QString &databasePath, const QString &sql, const QList<QVariant> &values = {}) const;

    // Stops the server (its clients lose their attachments) / starts it
    // again on the same port. Both wait until it is done.
    void stop();
    void start();
    // Kills the server at once (SIGKILL), as a crash or a power cut ends
    // it: nothing is closed in order.
    void kill();

private:
    void writeConfiguration();
    void createSecurityDatabase();
    QProcessEnvironment environment() const;

    QTemporaryDir directory_;
    quint16 port_ = 0;
    QProcess process_;
};

} // namespace comanda::test
