// The board of printer states that sessions report to and the window, the
// status method and the log read.

#include "printing/run/PrinterStatusBoard.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;

// The log is counted after the second failure and after each print, so a line written twice for
// one event would show.
TEST(PrinterStatusBoard, AFailureIsLoggedOnceAndItsRecoveryOnceWithTheLastErrorKept)
{
    test::LogCapture log;
    PrinterStatusBoard board;
    board.failed(QStringLiteral("TCP:10.0.0.9:9100"), QStringLiteral("Impressora TCP:10.0.0.9:9100: sem papel"));
    // The path comes in lower case with a new cause: the entry keeps the spelling first reported,
    // takes the later error and adds no log line.
    board.failed(QStringLiteral("tcp:10.0.0.9:9100"), QStringLiteral("Impressora TCP:10.0.0.9:9100: tampa aberta"));

    QList<PrinterStatusBoard::PrinterState> failing = board.failingPrinters();
    ASSERT_EQ(failing.size(), 1) << "paths differing in case are one printer";
    EXPECT_EQ(failing[0].path, QStringLiteral("TCP:10.0.0.9:9100"));
    EXPECT_EQ(failing[0].lastError, QStringLiteral("Impressora TCP:10.0.0.9:9100: tampa aberta"));
    EXPECT_TRUE(failing[0].failingSince.isValid());
    EXPECT_EQ(log.containing(QStringLiteral("is failing")).size(), 1);

    // The false leaves this print unconfirmed, yet it still ends the failure: failingSince is
    // cleared while lastError stays readable.
    board.printed(QStringLiteral("TCP:10.0.0.9:9100"), false);
    EXPECT_TRUE(board.failingPrinters().isEmpty());
    const PrinterStatusBoard::PrinterState state = board.printers().value(0);
    EXPECT_FALSE(state.confirmed);
    EXPECT_FALSE(state.failingSince.isValid());
    EXPECT_EQ(state.lastError, QStringLiteral("Impressora TCP:10.0.0.9:9100: tampa aberta"));
    EXPECT_EQ(log.containing(QStringLiteral("is back")).size(), 1);
    board.printed(QStringLiteral("TCP:10.0.0.9:9100"), true);
    EXPECT_EQ(log.containing(QStringLiteral("is back")).size(), 1) << "only a recovery is logged";
}

TEST(PrinterStatusBoard, WaitingTablesAreCountedInTableOrderAndClearedAtZero)
{
    PrinterStatusBoard board;
    int changes = 0;
    QObject::connect(&board, &PrinterStatusBoard::changed, [&] { ++changes; });
    const QString path = QStringLiteral("/dev/usb/lp0");
    // Each of these four calls alters the board, so changed fires four times; the second call for
    // table 10 replaces 2 with 3 and does not add up to 5.
    board.setWaiting(path, QStringLiteral("10"), 2);
    board.setWaiting(path, QStringLiteral("9"), 1);
    board.setWaiting(path, QStringLiteral("BALCAO"), 4);
    board.setWaiting(path, QStringLiteral("10"), 3);

    QStringList order;
    for (const auto &table : board.printers().value(0).waiting)
        order << QStringLiteral("%1=%2").arg(table.mesa).arg(table.rows);
    // Numbers sort by value, so 9 comes before 10, which text order would reverse, and the name
    // BALCAO follows them.
    EXPECT_EQ(order, QStringList({QStringLiteral("9=1"), QStringLiteral("10=3"), QStringLiteral("BALCAO=4")}));

    // Zero removes table 9 and is the fifth change; table 77 has no entry, so two tables remain.
    board.setWaiting(path, QStringLiteral("9"), 0);
    board.setWaiting(path, QStringLiteral("77"), 0);
    EXPECT_EQ(board.printers().value(0).waiting.size(), 2);
    EXPECT_EQ(changes, 5) << "clearing a table that was not waiting changes nothing";
}
