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

} // namespace

int main(int argc, char *argv[])
{
    comanda::preferPlainThreadEventLoops();
    // Preview stations ("PREVIEW:folder") paint their tickets on the workers' threads.
    comanda::printing::preview::installPreviewPorts();
    if (comanda::app::wantsWindow(argc, argv)) {
        QApplication app(argc, argv);
        return comanda::app::runServer(QCoreApplication::arguments(), true);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    providePrivateRuntimeDirectory();
    QGuiApplication app(argc, argv);
    return comanda::app::runServer(QCoreApplication::arguments(), false);
}
