/*
 * Gives each test a private Firebird database by copying a template file that a script builds on
 * first use. The queries go through run(), which opens the connection when it is first needed,
 * runs one statement in a write transaction of its own and commits it; exec(), scalar() and rows()
 * differ only in what they do with the rows. Failures become std::runtime_error, so a broken setup
 * ends the test with a message.
 */
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include "ChildProcess.h"
#include "common/Error.h"
#include "data/Attachment.h"
#include "data/DatabaseConnection.h"
#include "data/Statement.h"
#include "data/Transaction.h"

#include <stdexcept>

namespace comanda::test {

namespace {

constexpr QLatin1StringView DatabaseFileName("comanda.fdb");

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// A database made once per test process by db/create-database, which every
// TestDatabase copies.
class TemplateDatabase {
public:
    explicit TemplateDatabase(bool withDemoData)
    {
        if (!directory_.isValid())
            fail(QStringLiteral("cannot create a temporary directory: %1").arg(directory_.errorString()));
        path_ = directory_.filePath(DatabaseFileName);

        QStringList arguments{TestDatabase::createDatabaseScript(), path_};
        if (withDemoData)
            arguments << QStringLiteral("--demo") << QStringLiteral("--computer-name") << QSysInfo::machineHostName()
                      << QStringLiteral("--data-folder") << directory_.path();

        const child::ProgramResult run = child::runProgram(QStringLiteral("bash"), arguments);
        if (!run.started || run.exitCode != 0)
            fail(QStringLiteral("create-database failed (exit code %1): %2").arg(run.exitCode).arg(run.output));
    }

    QString path() const { return path_; }
    // The folder that the demo data's printer stations write to.
    QString dataFolder() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    QString path_;
};

const TemplateDatabase &templateDatabase(bool withDemoData)
{
    // Each template is built at the first call that asks for it, so tests without demo data do not
    // pay for the other one. When the constructor throws, the static stays uninitialised and the
    // next call tries again.
    if (withDemoData) {
        static const TemplateDatabase demo(true);
        return demo;
    }
    static const TemplateDatabase empty(false);
    return empty;
}

} // namespace

TestDatabase::TestDatabase() : TestDatabase(false) {}

TestDatabase::TestDatabase(bool withDemoData)
{
    if (!directory_.isValid())
        fail(QStringLiteral("cannot create a temporary directory: %1").arg(directory_.errorString()));
    path_ = directory_.filePath(DatabaseFileName);

    const TemplateDatabase &source = templateDatabase(withDemoData);
    // QFile::copy() does not overwrite; the target is free because the temporary folder is new.
    if (!QFile::copy(source.path(), path_))
        fail(QStringLiteral("cannot copy %1 to %2").arg(source.path(), path_));

    if (withDemoData) {
        // The copied rows still name the template's folder. With the template in /tmp/A and this
        // copy in /tmp/B, /tmp/A/out becomes /tmp/B/out, so tests do not write into a shared
        // folder.
        exec(QStringLiteral("UPDATE TBTODOCAIXA SET CAMINHO = REPLACE(CAMINHO, ?, ?)"), {source.dataFolder(), directory_.path()});
        // Drops the connection the update opened, so a test starts with none, with or without demo
        // data.
        detach();
    }
}

TestDatabase::~TestDatabase()
{
    detach();
}

QString TestDatabase::path() const
{
    return path_;
}

QString TestDatabase::directory() const
{
    return directory_.path();
}

QString TestDatabase::user()
{
    return QStringLiteral("SYSDBA");
}

QString TestDatabase::password()
{
    return QStringLiteral("masterkey");
}

QString TestDatabase::scriptsDirectory()
{
    // The environment wins over the folder fixed at build time; a variable set to nothing counts
    // as not set.
    const QString fromEnvironment = qEnvironmentVariable("COMANDA_DB_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(COMANDA_DB_DIR) : fromEnvironment;
}

QString TestDatabase::binaryDirectory()
{
    return QStringLiteral(COMANDA_BIN_DIR);
}

QString TestDatabase::createDatabaseScript()
{
    return QDir(scriptsDirectory()).filePath(QStringLiteral("create-database"));
}

void TestDatabase::detach() const
{
    // Does nothing when no connection is open; the next run() opens a new one.
    connection_.reset();
}

void TestDatabase::run(const QString &sql, const QVariantList &params,
                       const std::function<void(const QVariantList &)> &read) const
{
    try {
        if (!connection_)
            connection_ = std::make_unique<data::DatabaseConnection>(data::DatabaseSettings{path_, user(), password()});
        data::Attachment &attachment = connection_->attachment();
        data::Transaction transaction(attachment, data::Transaction::Kind::Write);
        data::Statement statement(attachment, transaction, sql);
        statement.bind(params, {});
        // A statement that yields columns is read through a cursor, one callback for each row;
        // others are just executed. The cursor lives in this block only, so it is gone before the
        // commit.
        if (!statement.columns().isEmpty()) {
            const std::unique_ptr<data::ResultCursor> cursor = statement.open(attachment, transaction);
            while (cursor->next()) {
                QVariantList row;
                for (qsizetype i = 0; i < statement.columns().size(); ++i)
                    row << cursor->value(i);
                read(row);
            }
        } else {
            statement.execute(attachment, transaction);
        }
        // Reached only when the statement and the callbacks for its rows went through, so an
        // exception skips the commit. Once run() returns, other connections can see the change.
        transaction.commit();
    } catch (const Error &e) {
        // Both texts go into one arg() call: with two chained calls, a %2 inside the SQL, as in
        // LIKE '%2', would be taken for a placeholder.
        fail(QStringLiteral("%1: %2").arg(sql, e.message()));
    }
}

void TestDatabase::exec(const QString &sql, const QVariantList &params) const
{
    run(sql, params, [](const QVariantList &) {});
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &params) const
{
    QVariant first;
    bool found = false;
    run(sql, params, [&](const QVariantList &row) {
        // All rows are still read, but only the first one counts, even when its value is NULL.
        // Without rows the result is an invalid QVariant.
        if (!found && !row.isEmpty())
            first = row.first();
        found = true;
    });
    return first;
}

QList<QVariantList> TestDatabase::rows(const QString &sql, const QVariantList &params) const
{
    QList<QVariantList> result;
    run(sql, params, [&](const QVariantList &row) { result << row; });
    return result;
}

} // namespace comanda::test
