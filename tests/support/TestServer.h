#pragma once

#include "RpcClient.h"
#include "support/QtPrinters.h"
#include "server/ServerThread.h"

#include <QString>
#include <memory>

namespace comanda::test {

// A real server listening on a free loopback port, run on a thread of its
// own (with its event loop) for the length of a test.
class TestServer {
public:
    static constexpr const char *AccessKey = "test-access-key";

    explicit TestServer(const server::ModuleConfig &module);

    quint16 port() const { return server_.port(); }
    server::TServerContainer1 &container() { return server_.container(); }

    // Waits until the kitchen retry service has taken up the rows pending at
    // the start, so that rows a test adds afterwards are the tablets' alone.
    bool waitPrintingResumed() { return server_.container().waitPrintingResumed(std::chrono::seconds(30)); }

    // Runs a function on the server's thread and waits for it.
    void onServerThread(const std::function<void()> &function) { server_.run(function); }

private:
    server::ServerThread server_;
};

// A module configuration for a test database file.
server::ModuleConfig moduleConfigFor(const QString &databasePath);

// A client connected to a test server on loopback, authenticated with the
// test key unless told otherwise.
std::unique_ptr<client::RpcClient> connectClient(quint16 port, bool authenticate = true);

// The error message of a call that is expected to fail ("<no error>" when
// it succeeds).
QString errorOf(client::RpcClient &client, const QString &method, const QJsonValue &params);
// Its error code (0 when it succeeds).
int errorCodeOf(client::RpcClient &client, const QString &method, const QJsonValue &params);

} // namespace comanda::test
