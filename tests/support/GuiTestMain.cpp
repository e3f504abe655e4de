// main() of the test executables that render reports: QTextDocument and
// QPdfWriter need a GUI application (fonts), here on the offscreen platform
// so no display is needed. Server logs are shown only when asked for.

#include "common/ThreadEventLoops.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    comanda::preferPlainThreadEventLoops(); // as the server runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("COMANDA_TEST_LOG"))
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                fprintf(stderr, "%s\n", qPrintable(message));
        });
    return RUN_ALL_TESTS();
}
