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

} // namespace comanda::test
