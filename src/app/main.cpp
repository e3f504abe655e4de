// Entry of the server: settings, log, the server container, the event loop.

#include "app/CommandLine.h"
#include "app/SignalWatcher.h"
#include "common/Error.h"
#include "common/Log.h"
#include "server/TServerContainer1.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <cstdio>
#include <memory>

using namespace comanda;

namespace {

server::ServerOptions serverOptions(const data::Settings &settings)
{
    server::ServerOptions options;
    options.port = settings.port;
    options.module.database = settings.database;
    options.module.computerName = settings.computerName;
    options.accessKey = settings.accessKey.toUtf8();
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("comanda-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COMANDA_VERSION));

    auto parsed = app::CommandLine::parse(QCoreApplication::arguments());
    if (const int *exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    app::CommandLine &commandLine = std::get<app::CommandLine>(parsed);
    data::Settings &settings = commandLine.settings;

    installLog(settings.logFile, commandLine.verbose);
    qInfo().noquote() << QStringLiteral("comanda-server %1 starting; settings %2").arg(QCoreApplication::applicationVersion(), settings.filePath);
    try {
        if (settings.ensureAccessKey())
            qInfo().noquote() << QStringLiteral("a new access key was created and stored in %1 (readable by its owner only)").arg(settings.filePath);
    } catch (const Error &e) {
        qCritical().noquote() << e.message();
        return 1;
    }
    qInfo().noquote() << QStringLiteral("database %1, user %2").arg(settings.database.database, settings.database.user);

    std::unique_ptr<server::TServerContainer1> container;
    try {
        container = std::make_unique<server::TServerContainer1>(serverOptions(settings));
    } catch (const Error &e) {
        qCritical().noquote() << e.message();
        return 1;
    }

    app::SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &app::SignalWatcher::terminationRequested, &app, [](int number) {
        qInfo().noquote() << QStringLiteral("signal %1 received, stopping").arg(number);
        QCoreApplication::quit();
    });

    const int code = QCoreApplication::exec();
    container.reset();
    qInfo().noquote() << QStringLiteral("comanda-server ended");
    return code;
}
