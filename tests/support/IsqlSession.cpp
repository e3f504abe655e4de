#include "support/IsqlSession.h"

#include <QDeadlineTimer>
#include <stdexcept>

namespace comanda::test {

namespace {

constexpr int StatementTimeoutMs = 60000;

} // namespace

IsqlSession::IsqlSession(const QString &database, const QString &user, const QString &password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ISC_USER"), user);
    environment.insert(QStringLiteral("ISC_PASSWORD"), password);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), database});
    if (!process_.waitForStarted(StatementTimeoutMs))
        throw std::runtime_error("cannot start isql-fb");
    // Changes wait for rows held by others, as the tablets' own do.
    run(QStringLiteral("SET TRANSACTION READ WRITE WAIT READ COMMITTED RECORD_VERSION"));
}

IsqlSession::~IsqlSession()
{
    process_.closeWriteChannel(); // isql rolls back what is left open and ends
    if (!process_.waitForFinished(StatementTimeoutMs))
        process_.kill();
    process_.waitForFinished();
}

void IsqlSession::run(const QString &statement)
{
    // A mark selected after the statement tells when it has been carried
    // out; anything isql writes before the mark is a failure's text.
    const QByteArray mark = "mark-" + QByteArray::number(++marks_);
    process_.write(statement.toUtf8() + ";\nSELECT '" + mark + "' FROM RDB$DATABASE;\n");
    QByteArray output;
    const QDeadlineTimer deadline(StatementTimeoutMs);
    while (!output.contains(mark)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            throw std::runtime_error(("isql-fb did not carry out: " + statement.toUtf8() + "\n" + output).toStdString());
        process_.waitForReadyRead(100);
        output += process_.readAll();
    }
    if (output.contains("Statement failed") || output.contains("SQLSTATE"))
        throw std::runtime_error(("isql-fb failed: " + statement.toUtf8() + "\n" + output).toStdString());
}

} // namespace comanda::test
