#include "DatabaseConnection.h"

#include "common/Error.h"

#include <QAtomicInteger>
#include <QSqlError>

namespace comanda::data {

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("comanda-connection-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

DatabaseConnection::DatabaseConnection(const DatabaseSettings &settings)
    : connectionName_(nextConnectionName())
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName_);
    db_.setDatabaseName(settings.database);
    db_.setUserName(settings.user);
    db_.setPassword(settings.password);
    db_.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    try {
        open();
    } catch (...) {
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw;
    }
}

DatabaseConnection::~DatabaseConnection()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

void DatabaseConnection::open()
{
    if (!db_.isValid())
        throw Error(QStringLiteral("The Firebird driver of the data layer is not available"));
    if (!db_.open())
        throw Error(databaseErrorText(db_.lastError()));
}

QSqlDatabase DatabaseConnection::database()
{
    if (!db_.isOpen())
        open();
    return db_;
}

bool DatabaseConnection::isOpen() const
{
    return db_.isOpen();
}

QString databaseErrorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

} // namespace comanda::data
