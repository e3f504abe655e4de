#include "server/ServerThread.h"

#include "common/Error.h"

#include <QMetaObject>
#include <optional>

namespace comanda::server {

ServerThread::ServerThread(const ServerOptions &options)
{
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    std::optional<Error> failure;
    run([&] {
        try {
            container_ = std::make_unique<TServerContainer1>(options);
            port_ = container_->port();
        } catch (const Error &e) {
            failure = e;
        }
    });
    if (failure) {
        thread_.quit();
        thread_.wait();
        throw *failure;
    }
}

ServerThread::~ServerThread()
{
    run([this] { container_.reset(); });
    thread_.quit();
    thread_.wait();
}

void ServerThread::run(const std::function<void()> &function)
{
    QMetaObject::invokeMethod(context_, function, Qt::BlockingQueuedConnection);
}

} // namespace comanda::server
