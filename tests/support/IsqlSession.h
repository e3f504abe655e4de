#pragma once

#include <QProcess>
#include <QString>

namespace comanda::test {

// An interactive isql-fb session on a database, playing another terminal
// (the sales system, a tablet's change under way): statements are sent one
// at a time and run in the session's open transaction until commit() or
// rollback(), so that it holds the rows it changed meanwhile.
//
//   IsqlSession other(firebird.address(db.path()), FirebirdServer::user(), FirebirdServer::password());
//   other.run("UPDATE TBCOMANDA_DETALHE SET SEL = 'N' WHERE ID = 1");   // holds row 1
//   ...                                                                  // a tablet meets it
//   other.rollback();
//
// run() waits until the statement has been carried out and raises
// std::runtime_error with isql's output when it fails. The password reaches
// isql through its environment, never its command line.
class IsqlSession {
public:
    IsqlSession(const QString &database, const QString &user, const QString &password);
    ~IsqlSession();

    IsqlSession(const IsqlSession &) = delete;
    IsqlSession &operator=(const IsqlSession &) = delete;

    // Runs one statement (without its ";") in the open transaction.
    void run(const QString &statement);
    void commit() { run(QStringLiteral("COMMIT")); }
    void rollback() { run(QStringLiteral("ROLLBACK")); }

private:
    QProcess process_;
    int marks_ = 0;
};

} // namespace comanda::test
