/*
 * Takes the server from parsed options to exit code: settings, log, access key, database, optional
 * window, listening server, event loop, shutdown. The order matters, since each step uses what the
 * earlier ones left in `settings` or on the log. Window, notifier and server meet through the
 * ModuleConfig inside the server options, whose printer board is handed to both observers.
 * Unreadable settings end the run with 2, later start-up errors with 1.
 */
#include "Application.h"

#include "app/Artwork.h"
#include "app/CommandLine.h"
#include "app/DefaultDatabase.h"
#include "app/ServiceInfo.h"
#include "app/ServiceNotifier.h"
#include "app/SignalWatcher.h"
#include "app/TForm1.h"
#include "common/Error.h"
#include "common/Log.h"
#include "printing/run/PrinterStatusBoard.h"
#include "server/SessionState.h"
#include "server/TServerContainer1.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <cstdio>
#include <memory>

namespace comanda::app {

namespace {

// Copies the values, so it has to be called after the access key and the database settings are
// final.
server::ServerOptions serverOptions(const data::Settings &settings)
{
    server::ServerOptions options;
    options.port = settings.server.port;
    options.module = server::ModuleConfig::fromSettings(settings);
    options.accessKey = settings.server.accessKey.toUtf8();
    options.connections = settings.server.connections;
    return options;
}

// The board of the server's printers, kept alive as long as the pointer is.
std::shared_ptr<printing::PrinterStatusBoard> printerBoard(const server::ModuleConfig &module)
{
    // The pointer shares ownership of the coordinator but points at the board inside it, so
    // holding the board keeps the whole coordinator alive. The coordinator must not be null.
    return {module.coordinator, &module.coordinator->statusBoard()};
}

// Logs a start-up error and, with the window, shows it to the operator.
int startFailed(const Error &error, bool withWindow)
{
    qCritical().noquote() << error.message();
    if (withWindow)
        QMessageBox::critical(nullptr, QStringLiteral("Application Error"), error.message());
    return 1;
}

} // namespace

int runServer(const CommandLine &commandLine, bool withWindow)
{
    QCoreApplication::setApplicationName(QStringLiteral("comanda-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COMANDA_VERSION));

    data::Settings settings;
    try {
        settings = commandLine.loadSettings();
    } catch (const Error &e) {
        // The log is not installed yet, as its file name comes from these settings, so the message
        // goes straight to standard error.
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    // Leaves before the log is installed, a key is created or a port is opened, so asking for
    // information starts nothing.
    if (commandLine.info) {
        std::printf("%s", qPrintable(serviceInfo(settings)));
        return 0;
    }

    installLog(settings.server.logFile, commandLine.verbose);
    qInfo().noquote() << QStringLiteral("comanda-server %1 starting%2; settings %3")
                             .arg(QCoreApplication::applicationVersion(),
                                  withWindow ? QStringLiteral(" with its window") : QStringLiteral(" headless"),
                                  settings.filePath);
    try {
        // True when a key had to be made. This comes before serverOptions() copies the key into
        // the server's options.
        if (settings.ensureAccessKey())
            qInfo().noquote() << QStringLiteral("a new access key was created and stored in %1 (readable by its owner only)")
                                     .arg(settings.server.accessKeyFile);
    } catch (const Error &e) {
        return startFailed(e, withWindow);
    }
    prepareDefaultDatabase(settings);
    qInfo().noquote() << QStringLiteral("database %1, user %2").arg(settings.database.database, settings.database.user);
    // An empty text means there is nothing to warn about; a weak key is logged and the start goes
    // on.
    if (const QString weak = server::weakAccessKeyWarning(settings.server.accessKey.toUtf8()); !weak.isEmpty())
        qWarning().noquote() << weak;

    // The window first, hidden behind its icon; it ends the application
    // itself, so hiding it or closing a message box never does.
    std::unique_ptr<TForm1> Form1;
    if (withWindow) {
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setWindowIcon(applicationIcon());
        Form1 = std::make_unique<TForm1>(settings.server.computerName);
    }

    const server::ServerOptions options = serverOptions(settings);
    std::unique_ptr<server::TServerContainer1> ServerContainer1;
    try {
        ServerContainer1 = std::make_unique<server::TServerContainer1>(options);
    } catch (const Error &e) {
        return startFailed(e, withWindow);
    }
    // Both observers are attached once the server has been constructed, so a port that cannot be
    // bound is never announced as ready.
    if (Form1)
        Form1->watchPrinters(printerBoard(options.module));
    ServiceNotifier serviceNotifier(options.module.sessions, printerBoard(options.module));
    serviceNotifier.ready(ServerContainer1->listeningAddresses().join(QStringLiteral(", ")));

    SignalWatcher signalWatcher;
    // exit() makes exec() return instead of ending the process, so the shutdown steps below still
    // run. The application object as context ties the connection to its lifetime.
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, QCoreApplication::instance(), [](int number) {
        qInfo().noquote() << QStringLiteral("signal %1 received, stopping").arg(number);
        QCoreApplication::exit(0); // as "Fechar Servidor" does
    });

    const int code = QCoreApplication::exec();
    // The notifier speaks first, while the server still exists; the server goes next, and the
    // window it reports to outlives it. Resetting both by hand puts the last log line after their
    // destruction.
    serviceNotifier.stopping();
    ServerContainer1.reset();
    Form1.reset();
    qInfo().noquote() << QStringLiteral("comanda-server ended");
    return code;
}

} // namespace comanda::app
