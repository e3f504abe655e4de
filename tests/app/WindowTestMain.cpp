// main() of the window tests: an X server of their own with a tray host,
// then a QApplication on it, then GoogleTest.

#include "WindowTestMain.h"

#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

comanda::test::XSession *session = nullptr;

} // namespace

namespace comanda::test {

XSession &xSession()
{
    return *session;
}

} // namespace comanda::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    auto x = std::make_unique<comanda::test::XSession>();
    session = x.get();
    // Qt talks to the notification area through the X protocol only, as a
    // desktop without a session bus does.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (x->isRunning()) {
        qputenv("DISPLAY", x->display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        x->startTrayHost();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the tests skip
    }
    int code = 0;
    {
        QApplication app(argc, argv);
        // As in the server: only the main window's own handlers end the event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        code = RUN_ALL_TESTS();
    }
    session = nullptr;
    return code;
}
