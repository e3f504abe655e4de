#pragma once

#include "XSession.h"

#include <gtest/gtest.h>

namespace comanda::test {

// The caption of the main window.
inline const QString MainWindowCaption = QStringLiteral("Comanda Server (comandas)");

// The X server of this test process, with trayer running at start.
XSession &xSession();

// Base of the window tests: skips without an X server, and leaves a tray
// host running for the next test.
class XSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xSession().isRunning())
            GTEST_SKIP() << xSession().failure().toStdString();
        if (!xSession().hasTrayHost() && !xSession().startTrayHost())
            GTEST_SKIP() << "trayer could not be started (scripts/install-deps.sh installs it)";
    }
};

} // namespace comanda::test
