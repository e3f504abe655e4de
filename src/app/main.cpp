// Entry of the server: a QApplication with the window where a display is
// available; headless, a QGuiApplication on the offscreen platform, so that
// report and preview rendering (fonts, painting) work without a display.

#include "app/Application.h"
#include "common/ThreadEventLoops.h"
#include "printing/preview/PreviewPrinterPort.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <variant>
#include <unistd.h>

namespace {

// A start without a desktop session (a service, a container, a remote shell)
// has no XDG_RUNTIME_DIR; the platform layer would fall back to a folder of
// its own choosing and say so on every start. This provides that same
// private folder, made by this process with owner-only rights.
void providePrivateRuntimeDirectory()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return;
    const QString folder = QDir::temp().filePath(QStringLiteral("runtime-%1").arg(::getuid()));
    if (!QDir().mkpath(folder))
        return;
    if (QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

// The command line as given, decoded as the application object would.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int runProcess(int argc, char *argv[])
{
    using comanda::app::CommandLine;
    comanda::preferPlainThreadEventLoops();
    // Preview stations ("PREVIEW:folder") paint their tickets on the workers' threads.
    comanda::printing::preview::installPreviewPorts();

    // Parsed once, before the application object: it decides which one.
    const auto parsed = CommandLine::parse(argumentsOf(argc, argv));
    if (const auto *early = std::get_if<CommandLine::EarlyEnd>(&parsed)) {
        const QCoreApplication app(argc, argv);
        return CommandLine::end(*early);
    }
    const CommandLine &commandLine = std::get<CommandLine>(parsed);
    if (commandLine.wantsWindow()) {
        QApplication app(argc, argv);
        return comanda::app::runServer(commandLine, true);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    providePrivateRuntimeDirectory();
    QGuiApplication app(argc, argv);
    return comanda::app::runServer(commandLine, false);
}

} // namespace

int main(int argc, char *argv[])
{
    // What escapes every handler (an allocation failure at start-up) is
    // said on standard error and ends the process with code 1.
    try {
        return runProcess(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "comanda-server: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "comanda-server: an unknown failure\n");
    }
    return 1;
}
