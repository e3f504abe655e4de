#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUuid>

#include <stdexcept>

namespace comanda::test {

namespace {

constexpr QLatin1StringView DatabaseFileName("comanda.fdb");
constexpr int CreateTimeoutMs = 120000;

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
            arguments << QStringLiteral("--demo")
                      << QStringLiteral("--computer-name") << QSysInfo::machineHostName()
                      << QStringLiteral("--data-folder") << directory_.path();

        QProcess process;
        process.start(QStringLiteral("bash"), arguments);
        if (!process.waitForFinished(CreateTimeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            fail(QStringLiteral("create-database failed (%1): %2%3")
                     .arg(process.errorString(),
                          QString::fromLocal8Bit(process.readAllStandardError()),
                          QString::fromLocal8Bit(process.readAllStandardOutput())));
        }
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
    if (withDemoData) {
        static const TemplateDatabase demo(true);
        return demo;
    }
    static const TemplateDatabase empty(false);
    return empty;
}

// Runs one statement on an open connection.
QSqlQuery runQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
    for (const QVariant &param : params)
        query.addBindValue(param);
    if (!query.exec())
        fail(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
    return query;
}

} // namespace

TestDatabase::TestDatabase()
    : TestDatabase(false)
{
}

TestDatabase::TestDatabase(bool withDemoData)
    : connectionName_(QStringLiteral("comanda-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!directory_.isValid())
        fail(QStringLiteral("cannot create a temporary directory: %1").arg(directory_.errorString()));
    path_ = directory_.filePath(DatabaseFileName);

    const TemplateDatabase &source = templateDatabase(withDemoData);
    if (!QFile::copy(source.path(), path_))
        fail(QStringLiteral("cannot copy %1 to %2").arg(source.path(), path_));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName_);
        db.setDatabaseName(path_);
        db.setUserName(user());
        db.setPassword(password());
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    }

    if (withDemoData) {
        try {
            exec(QStringLiteral("UPDATE TBTODOCAIXA SET CAMINHO = REPLACE(CAMINHO, ?, ?)"),
                 {source.dataFolder(), directory_.path()});
        } catch (...) {
            detach();
            QSqlDatabase::removeDatabase(connectionName_);
            throw;
        }
        detach();
    }
}

TestDatabase::~TestDatabase()
{
    detach();
    QSqlDatabase::removeDatabase(connectionName_);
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
    QSqlDatabase::database(connectionName_, false).close();
}

QSqlDatabase TestDatabase::connection() const
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen() && !db.open())
        fail(QStringLiteral("cannot open %1: %2").arg(path_, db.lastError().text()));
    return db;
}

void TestDatabase::exec(const QString &sql, const QVariantList &params) const
{
    runQuery(connection(), sql, params);
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &params) const
{
    QSqlQuery query = runQuery(connection(), sql, params);
    return query.next() ? query.value(0) : QVariant();
}

QList<QVariantList> TestDatabase::rows(const QString &sql, const QVariantList &params) const
{
    QSqlQuery query = runQuery(connection(), sql, params);
    QList<QVariantList> result;
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        result << row;
    }
    return result;
}

} // namespace comanda::test
