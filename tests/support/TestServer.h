#pragma once

#include "RpcClient.h"
#include "support/QtPrinters.h"
#include "server/TServerContainer1.h"

#include <QString>
#include <QThread>
#include <memory>

namespace comanda::test {

// A real server listening on a free loopback port, run on a thread of its
// own (with its event loop) for the length of a test.
class TestServer {
public:
    static constexpr const char *AccessKey = "test-access-key";

    explicit TestServer(const server::ModuleConfig &module);
    ~TestServer();

    quint16 port() const { return port_; }
    server::TServerContainer1 &container() { return *container_; }

    // Runs a function on the server's thread and waits for it.
    void onServerThread(const std::function<void()> &function);

private:
    QThread thread_;
    QObject *context_ = nullptr;   // lives on thread_
    std::unique_ptr<server::TServerContainer1> container_;
    quint16 port_ = 0;
};

// A module configuration for a test database file.
server::ModuleConfig moduleConfigFor(const QString &databasePath);

// A client connected to a test server on loopback, authenticated with the
// test key unless told otherwise.
std::unique_ptr<client::RpcClient> connectClient(quint16 port, bool authenticate = true);

// The error message of a call that is expected to fail ("<no error>" when
// it succeeds).
QString errorOf(client::RpcClient &client, const QString &method, const QJsonValue &params);

} // namespace comanda::test
