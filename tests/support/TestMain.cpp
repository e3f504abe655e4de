// main() of every test executable: a Qt application object for the tests'
// sockets, threads and timers, then GoogleTest.

#include "common/Log.h"
#include "common/ThreadEventLoops.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    comanda::preferPlainThreadEventLoops(); // as the server runs
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Server logs go to standard error only when asked for, to keep test output readable.
    if (qEnvironmentVariableIsSet("COMANDA_TEST_LOG"))
        comanda::installLog();
    else
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                fprintf(stderr, "%s\n", qPrintable(message));
        });
    return RUN_ALL_TESTS();
}
