// Entry of the server: a QApplication with the window where a display is
// available; headless, a QGuiApplication on the offscreen platform, so that
// report and preview rendering (fonts, painting) work without a display.

#include "app/Application.h"
#include "printing/preview/PreviewPrinterPort.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Preview stations ("PREVIEW:folder") paint their tickets on the workers' threads.
    comanda::printing::preview::installPreviewPorts();
    if (comanda::app::wantsWindow(argc, argv)) {
        QApplication app(argc, argv);
        return comanda::app::runServer(QCoreApplication::arguments(), true);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return comanda::app::runServer(QCoreApplication::arguments(), false);
}
