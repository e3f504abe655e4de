#include "TestServer.h"

#include "common/Error.h"

#include <QMetaObject>
#include <stdexcept>

namespace comanda::test {

TestServer::TestServer(const server::ModuleConfig &module)
{
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    server::ServerOptions options;
    options.port = 0;
    options.module = module;
    options.accessKey = AccessKey;
    QString failure;
    onServerThread([&] {
        try {
            container_ = std::make_unique<server::TServerContainer1>(options);
            port_ = container_->port();
        } catch (const Error &e) {
            failure = e.message();
        }
    });
    if (!container_) {
        thread_.quit();
        thread_.wait();
        throw std::runtime_error(failure.toStdString());
    }
}

TestServer::~TestServer()
{
    onServerThread([this] { container_.reset(); });
    thread_.quit();
    thread_.wait();
}

void TestServer::onServerThread(const std::function<void()> &function)
{
    QMetaObject::invokeMethod(context_, function, Qt::BlockingQueuedConnection);
}

server::ModuleConfig moduleConfigFor(const QString &databasePath)
{
    server::ModuleConfig config;
    config.database.database = databasePath;
    config.database.user = QStringLiteral("SYSDBA");
    config.database.password = QStringLiteral("test");
    return config;
}

std::unique_ptr<client::RpcClient> connectClient(quint16 port, bool authenticate)
{
    auto client = std::make_unique<client::RpcClient>();
    client->connectTo(QStringLiteral("127.0.0.1"), port);
    if (authenticate)
        client->authenticate(QLatin1String(TestServer::AccessKey));
    return client;
}

QString errorOf(client::RpcClient &client, const QString &method, const QJsonValue &params)
{
    try {
        client.call(method, params);
    } catch (const client::RpcError &e) {
        return e.message;
    }
    return QStringLiteral("<no error>");
}

} // namespace comanda::test
