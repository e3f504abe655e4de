/*
 * Runs a real server inside the test process and talks to it over loopback as a client would.
 * moduleConfigFor() turns a database file into a module configuration, TestServer starts a server
 * with it, and connectClient() takes that server's port() and logs in with the key the server was
 * given. errorOf() and errorCodeOf() turn the RpcError of a failed call into a value a test can
 * compare.
 */
#include "TestServer.h"

#include "printing/run/PrintJournal.h"

namespace comanda::test {

namespace {

server::ServerOptions testOptions(const server::ModuleConfig &module)
{
    server::ServerOptions options;
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    options.port = 0;
    options.module = module;
    options.accessKey = TestServer::AccessKey;
    return options;
}

} // namespace

TestServer::TestServer(const server::ModuleConfig &module) : server_(testOptions(module)) {}

server::ModuleConfig moduleConfigFor(const QString &databasePath)
{
    server::ModuleConfig config;
    config.database.database = databasePath;
    config.database.user = QStringLiteral("SYSDBA");
    config.database.password = QStringLiteral("test");
    // Copied once the login is set, so the journal has the same user and password and differs only
    // in its file.
    data::DatabaseSettings journal = config.database;
    journal.database = printing::PrintJournal::defaultLocation(databasePath);
    config.coordinator = std::make_shared<printing::PrintCoordinator>(std::make_shared<printing::PrintJournal>(journal));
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

int errorCodeOf(client::RpcClient &client, const QString &method, const QJsonValue &params)
{
    try {
        client.call(method, params);
    } catch (const client::RpcError &e) {
        return e.code;
    }
    return 0;
}

} // namespace comanda::test
