// The load player's printers are the equipment its checks rest on: over
// real TCP, each answers the real-time status and the print confirmation as
// an ESC/POS receipt printer does in each of its states, keeps the requests
// out of what it prints, and holds what arrives while it is stopped until
// it can print again.

#include "LoadPlayerPrinters.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace comanda::load;

namespace {

const QByteArray Status1("\x10\x04\x01", 3);
const QByteArray Status2("\x10\x04\x02", 3);
const QByteArray Status3("\x10\x04\x03", 3);
const QByteArray Status4("\x10\x04\x04", 3);
const QByteArray Confirm("\x1d\x72\x01", 3);
const QByteArray AllStatus = Status1 + Status2 + Status3 + Status4;

bool eventually(const std::function<bool()> &holds, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!holds()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A connection to a printer, as a print server makes it.
struct Host {
    QTcpSocket socket;

    explicit Host(const PrinterListener &printer)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), printer.port());
        EXPECT_TRUE(socket.waitForConnected(3000));
    }
    // Writes `bytes`, in pieces of `piece` bytes (0: at once) with a pause
    // between them so that the printer reads each on its own.
    void send(const QByteArray &bytes, qsizetype piece = 0)
    {
        for (qsizetype at = 0; at<bytes.size(); at += piece> 0 ? piece : bytes.size()) {
            socket.write(bytes.mid(at, piece > 0 ? piece : -1));
            socket.waitForBytesWritten(1000);
            if (piece > 0)
                QThread::msleep(5);
        }
    }
    // Everything that arrives within `ms` after the last byte.
    QByteArray answers(int ms = 300)
    {
        QByteArray all;
        while (socket.waitForReadyRead(ms))
            all += socket.readAll();
        return all + socket.readAll();
    }
};

struct Case {
    const char *name;
    PrinterMode mode;
    bool answersStatus;
    qsizetype piece; // bytes per write; 0: one write
    QByteArray sent;
    QByteArray answered;
    QByteArray printed;
    QByteArray held;
};

} // namespace

TEST(PrinterListenerTest, AnswersStatusAndConfirmationInEachState)
{
    // GS V 0 (a cut), DLE EOT 5 and GS r 2 are not requests it answers: they are printed as received.
    const QByteArray others = QByteArray("\x1dV0", 3) + QByteArray("\x10\x04\x05", 3) + QByteArray("\x1dr\x02", 3);
    const std::vector<Case> cases{
        {"healthy", PrinterMode::Healthy, true, 0, "A" + AllStatus + "B" + Confirm, QByteArray("\x12\x12\x12\x12\x00", 5), "AB",
         ""},
        {"healthy, read a byte at a time", PrinterMode::Healthy, true, 1, "A" + AllStatus + "B" + Confirm,
         QByteArray("\x12\x12\x12\x12\x00", 5), "AB", ""},
        {"paper out", PrinterMode::PaperOut, true, 0, "A" + AllStatus + "B" + Confirm, "\x1a\x32\x12\x7e", "", "AB"},
        {"cover open", PrinterMode::CoverOpen, true, 0, "A" + AllStatus + "B" + Confirm, "\x1a\x16\x12\x12", "", "AB"},
        {"does not answer status", PrinterMode::Healthy, false, 0, "A" + AllStatus + "B" + Confirm, "", "AB", ""},
        {"paper out, does not answer status", PrinterMode::PaperOut, false, 0, "A" + AllStatus + "B" + Confirm, "", "", "AB"},
        {"commands that are no requests", PrinterMode::Healthy, true, 1, others, "", others, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrinterListener printer(QStringLiteral("p"));
        printer.setMode(c.mode);
        printer.setAnswersStatus(c.answersStatus);
        Host host(printer);
        host.send(c.sent, c.piece);
        EXPECT_EQ(host.answers().toHex(' '), c.answered.toHex(' '));
        eventually([&] { return printer.printed() == c.printed && printer.heldBytes() == c.held.size(); });
        EXPECT_EQ(printer.printed().toHex(' '), c.printed.toHex(' '));
        EXPECT_EQ(printer.heldBytes(), c.held.size());
        EXPECT_EQ(printer.statusRequests(),
                  c.sent.count(QByteArray("\x10\x04", 2)) - c.sent.count(QByteArray("\x10\x04\x05", 3)));
    }
}

TEST(PrinterListenerTest, PrintsWhatItHeldOnceBackAndConfirmsOnlyToAHostStillThere)
{
    const QByteArray ticket = "ORDEM PARA COZINHA\r\nMESA: 12\r\nK001X00001 PIZZA\r\n";
    struct Variant {
        const char *name;
        QByteArray data;
        bool hostStays;
    };
    for (const Variant &v :
         {Variant{"the host waits for the confirmation", ticket, true}, Variant{"the host has gone away", ticket, false},
          Variant{"only a confirmation asked while stopped", QByteArray(), true}}) {
        SCOPED_TRACE(v.name);
        PrinterListener printer(QStringLiteral("p"));
        printer.setMode(PrinterMode::PaperOut);
        auto host = std::make_unique<Host>(printer);
        host->send(v.data + Confirm + Status4);
        EXPECT_EQ(host->answers().toHex(' '), QByteArray("\x7e").toHex(' ')); // the status, not the confirmation
        EXPECT_TRUE(eventually([&] { return printer.heldBytes() == v.data.size(); }));
        EXPECT_EQ(printer.printed(), QByteArray());
        if (!v.hostStays) {
            host.reset();
            QThread::msleep(100);
        }
        printer.setMode(PrinterMode::Healthy);
        EXPECT_TRUE(eventually([&] { return printer.printed() == v.data; }));
        EXPECT_EQ(printer.heldBytes(), 0);
        if (v.hostStays) {
            EXPECT_EQ(host->answers(1000).toHex(' '), QByteArray(1, '\0').toHex(' '));
        }
        EXPECT_EQ(printer.confirmed(), v.hostStays ? v.data : QByteArray());
    }
}

TEST(PrinterListenerTest, DroppingPrinterAnswersStatusButNeverConfirmsTheTicketItCut)
{
    PrinterListener printer(QStringLiteral("p"));
    printer.setMode(PrinterMode::Dropping);
    Host host(printer);
    host.send(Status1);
    EXPECT_EQ(host.answers().toHex(' '), QByteArray("\x12").toHex(' '));
    host.send("ORDEM PARA COZINHA\nMESA: 12\nK001X00001 PIZZA\n" + Confirm);
    EXPECT_EQ(host.answers(), QByteArray());
    EXPECT_TRUE(eventually([&] { return printer.cutConnections().size() == 1; }));
    EXPECT_EQ(printer.printed(), "ORDEM PARA COZINHA\nMESA: 12\n");
    EXPECT_EQ(printer.lost(), "K001X00001 PIZZA\n" + Confirm);
    EXPECT_EQ(printer.confirmed(), QByteArray());
}

// A printer slow to confirm (the server is killed while it waits): it
// prints at once and answers status, and the confirmation only once it
// lets it go; meanwhile what it printed is shown as awaiting confirmation.
TEST(PrinterListenerTest, HeldConfirmationIsAnsweredOnlyWhenLetGo)
{
    const QByteArray ticket = "ORDEM PARA COZINHA\r\nMESA: 12\r\nK001X00001 PIZZA\r\n";
    PrinterListener printer(QStringLiteral("p"));
    printer.setHoldsConfirmations(true);
    Host host(printer);
    host.send(Status1 + ticket + Confirm);
    EXPECT_EQ(host.answers().toHex(' '), QByteArray("\x12").toHex(' '));
    EXPECT_TRUE(eventually([&] { return printer.printed() == ticket; }));
    EXPECT_EQ(printer.awaitingConfirmation(), std::vector<QByteArray>{ticket});
    EXPECT_EQ(printer.confirmed(), QByteArray());

    printer.setHoldsConfirmations(false);
    EXPECT_EQ(host.answers(1000).toHex(' '), QByteArray(1, '\0').toHex(' '));
    EXPECT_EQ(printer.confirmed(), ticket);
    EXPECT_TRUE(printer.awaitingConfirmation().empty());
}
