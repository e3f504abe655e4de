#include "BenchSupport.h"

#include "ChildProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <stdexcept>
#include <unistd.h>

namespace comanda::bench {

BenchDatabase::BenchDatabase(bool demo)
{
    path_ = dir_.filePath(QStringLiteral("bench.fdb"));
    QStringList args{path_};
    if (demo)
        args << QStringLiteral("--demo");
    const child::ProgramResult create =
        child::runProgram(QStringLiteral(COMANDA_DB_DIR "/create-database"), args, std::chrono::minutes(2));
    if (!create.started || create.exitCode != 0)
        throw std::runtime_error("create-database failed: " + create.output.toStdString());
}

namespace {

server::ServerOptions benchOptions(const QString &databasePath)
{
    server::ServerOptions options;
    options.port = 0;
    options.module.database = {databasePath, QStringLiteral("SYSDBA"), QStringLiteral("bench")};
    options.accessKey = BenchServer::AccessKey;
    return options;
}

} // namespace

BenchServer::BenchServer(const QString &databasePath) : server_(benchOptions(databasePath))
{
}

LineEcho::LineEcho()
{
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(context_, [this] {
        server_ = new QTcpServer(context_);
        server_->listen(QHostAddress::LocalHost, 0);
        port_ = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    while (socket->canReadLine())
                        socket->write(socket->readLine());
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }, Qt::BlockingQueuedConnection);
}

LineEcho::~LineEcho()
{
    thread_.quit();
    thread_.wait();
}

double timeIt(int iterations, const std::function<void()> &body)
{
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i)
        body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50.0);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size())));
    return values[index];
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

LineClient::LineClient(quint16 port)
{
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket_.waitForConnected(5000);
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QByteArray LineClient::roundTrip(const QByteArray &line)
{
    socket_.write(line);
    socket_.waitForBytesWritten(5000);
    while (!socket_.canReadLine()) {
        if (!socket_.waitForReadyRead(30000))
            return QByteArray();
    }
    return socket_.readLine();
}

QByteArray requestLine(const QString &method, const QJsonValue &params)
{
    QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                {QStringLiteral("id"), 1},
                                                {QStringLiteral("method"), method},
                                                {QStringLiteral("params"), params}})
                          .toJson(QJsonDocument::Compact);
    return line + '\n';
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

} // namespace comanda::bench
