// Entry of the server: a QApplication with the window where a display is
// available, a QCoreApplication when running headless.

#include "app/Application.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    if (comanda::app::wantsWindow(argc, argv)) {
        QApplication app(argc, argv);
        return comanda::app::runServer(QCoreApplication::arguments(), true);
    }
    QCoreApplication app(argc, argv);
    return comanda::app::runServer(QCoreApplication::arguments(), false);
}
