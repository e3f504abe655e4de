// Printers that answer: the driver asking a printer's status before a
// document and its confirmation after it, on a loopback TCP printer and a
// serial printer behind a pseudo-terminal that answer as ESC/POS printers
// do; printers that stop, drop the connection, never answer or answer
// garbage.

#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/PrinterTestSupport.h"

#include <gtest/gtest.h>
#include <variant>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

using State = AnsweringPrinter::State;
using Transport = AnsweringPrinter::Transport;

const AnswerTimes Fast{std::chrono::milliseconds(300), std::chrono::milliseconds(1500)};
const QStringList Ticket{QStringLiteral("PEDIDO DA MESA 12"), QStringLiteral("1 PIZZA")};

const char *transportName(Transport transport)
{
    return transport == Transport::Tcp ? "tcp" : "serial";
}

// A driver set up for the printer as a station with the ESC/POS model.
struct Driver {
    explicit Driver(const AnsweringPrinter &target)
    {
        CarregaConfigImpressao(printer, target.path(), QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
    }
    // The delivery, or the PrinterError the document raised.
    std::variant<Delivery, PrinterError> print(AnswerMode mode)
    {
        try {
            return printer.ImprimirConfirmando(Ticket, mode, Fast);
        } catch (const PrinterError &e) {
            return e;
        }
    }

    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
};

TEST(PrinterAnswers, AStoppedPrinterGetsNothingAndTheErrorNamesItAndTheCause)
{
    const struct {
        State state;
        const char *cause;
    } cases[] = {{State::PaperOut, "sem papel"}, {State::CoverOpen, "tampa aberta"}, {State::Offline, "offline"}};
    for (const Transport transport : {Transport::Tcp, Transport::Serial}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(transportName(transport)) + " " + c.cause);
            AnsweringPrinter target(transport);
            target.setState(c.state);
            Driver driver(target);
            const auto result = driver.print(AnswerMode::Ask);
            ASSERT_TRUE(std::holds_alternative<PrinterError>(result));
            const PrinterError &error = std::get<PrinterError>(result);
            EXPECT_EQ(error.message(), QStringLiteral("Impressora %1: %2").arg(target.name(), QLatin1String(c.cause)));
            EXPECT_FALSE(error.mayHavePrinted());
            EXPECT_FALSE(target.paper().contains("PEDIDO"));
            EXPECT_GE(target.statusRequests(), 2);
        }
    }
}

TEST(PrinterAnswers, AReadyPrinterConfirmsTheDocumentAfterPrintingIt)
{
    for (const Transport transport : {Transport::Tcp, Transport::Serial}) {
        SCOPED_TRACE(transportName(transport));
        AnsweringPrinter target(transport);
        Driver driver(target);
        const auto result = driver.print(AnswerMode::Expect);
        ASSERT_TRUE(std::holds_alternative<Delivery>(result)) << std::get<PrinterError>(result).message().toStdString();
        EXPECT_EQ(std::get<Delivery>(result), Delivery::Confirmed);
        EXPECT_EQ(target.paper().count("PEDIDO DA MESA 12\n1 PIZZA\n"), 1);
        EXPECT_EQ(target.confirmations(), 1);
    }
}

// Status answers are checked: a byte whose fixed bits are wrong is no
// answer. Asked, such a printer and one that never answers print as
// before, unconfirmed; expected to answer (it did before), they are offline.
TEST(PrinterAnswers, SilenceOrGarbageIsNoAnswer)
{
    for (const State state : {State::Silent, State::Garbled}) {
        SCOPED_TRACE(state == State::Silent ? "silent" : "garbled");
        AnsweringPrinter asked(Transport::Tcp);
        asked.setState(state);
        Driver first(asked);
        const auto unconfirmed = first.print(AnswerMode::Ask);
        ASSERT_TRUE(std::holds_alternative<Delivery>(unconfirmed));
        EXPECT_EQ(std::get<Delivery>(unconfirmed), Delivery::Unanswered);
        EXPECT_TRUE(asked.waitForPaper("PEDIDO DA MESA 12", 1, std::chrono::milliseconds(3000)));

        AnsweringPrinter expected(Transport::Serial);
        expected.setState(state);
        Driver second(expected);
        const auto offline = second.print(AnswerMode::Expect);
        ASSERT_TRUE(std::holds_alternative<PrinterError>(offline));
        EXPECT_EQ(std::get<PrinterError>(offline).message(), QStringLiteral("Impressora %1: offline").arg(expected.name()));
        EXPECT_FALSE(expected.paper().contains("PEDIDO"));
    }
}

// The document went out, its confirmation never came. A dropped
// connection (network) leaves it perhaps on paper. A printer that then
// answers its status as fine (the request left unanswered on a serial
// line, a model that never confirms) has it counted printed: StatusFine,
// so it is not sent again.
TEST(PrinterAnswers, AMissingConfirmationLeavesTheDocumentPerhapsPrintedUnlessTheStatusIsFine)
{
    const struct {
        const char *name;
        Transport transport;
        bool drop; // else the printer never confirms
        bool perhapsPrinted;
    } cases[] = {
        {"TCP, connection dropped", Transport::Tcp, true, true},
        {"serial, request unanswered", Transport::Serial, true, false},
        {"TCP, a model that never confirms", Transport::Tcp, false, false},
        {"serial, a model that never confirms", Transport::Serial, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringPrinter target(c.transport);
        if (c.drop)
            target.dropAtNextConfirmation();
        else
            target.setState(AnsweringPrinter::State::NoConfirmation);
        Driver driver(target);
        const auto result = driver.print(AnswerMode::Expect);
        if (c.perhapsPrinted) {
            ASSERT_TRUE(std::holds_alternative<PrinterError>(result));
            const PrinterError &error = std::get<PrinterError>(result);
            EXPECT_TRUE(error.mayHavePrinted());
            EXPECT_TRUE(error.message().startsWith(target.name() + QStringLiteral(": "))
                        || error.message() == QStringLiteral("Impressora %1: impressão não confirmada").arg(target.name()))
                << error.message().toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<Delivery>(result));
            EXPECT_EQ(std::get<Delivery>(result), Delivery::StatusFine);
        }
        EXPECT_TRUE(target.paper().contains("PEDIDO DA MESA 12"));
        EXPECT_EQ(target.paper().count("PEDIDO DA MESA 12"), 1);
    }
}

// A printer known not to confirm is asked its status only: the document
// follows without the confirmation request.
TEST(PrinterAnswers, StatusOnlyAsksNoConfirmation)
{
    AnsweringPrinter target(Transport::Tcp);
    Driver driver(target);
    const auto result = driver.print(AnswerMode::StatusOnly);
    ASSERT_TRUE(std::holds_alternative<Delivery>(result));
    EXPECT_EQ(std::get<Delivery>(result), Delivery::StatusFine);
    EXPECT_EQ(target.confirmations(), 0);
    EXPECT_GE(target.statusRequests(), 2);
    EXPECT_TRUE(target.waitForPaper("PEDIDO DA MESA 12", 1));
}

// Models and ports that cannot answer are asked nothing: the bytes are the
// document's alone.
TEST(PrinterAnswers, PortsAndModelsThatCannotAnswerAreAskedNothing)
{
    TcpSink sink;
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    CarregaConfigImpressao(printer, QStringLiteral("TCP:127.0.0.1:%1").arg(sink.port()), QStringLiteral("ppTexto"),
                           QStringLiteral("9600"), true);
    EXPECT_FALSE(printer.RespondeEstado());
    EXPECT_EQ(printer.ImprimirConfirmando(Ticket, AnswerMode::Expect, Fast), Delivery::NotAsked);
    const auto received = sink.connections(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QByteArray("PEDIDO DA MESA 12\r\n1 PIZZA\r\n"));
}

TEST(PrinterAnswers, EscPosStatusBytesName)
{
    using escpos::statusFrom;
    const struct {
        const char *name;
        char printer;
        std::optional<char> offline, error, paper;
        const char *cause;
    } cases[] = {
        {"online", 0x12, std::nullopt, std::nullopt, 0x12, ""},
        {"online, paper near its end", 0x12, std::nullopt, std::nullopt, 0x1E, ""},
        {"online but the roll sensor empty", 0x12, std::nullopt, std::nullopt, 0x72, "sem papel"},
        {"cover open", 0x1A, 0x16, std::nullopt, 0x12, "tampa aberta"},
        {"cover open and no paper", 0x1A, 0x36, std::nullopt, 0x72, "tampa aberta"},
        {"stopped by the paper end", 0x1A, 0x32, std::nullopt, 0x12, "sem papel"},
        {"cutter error", 0x1A, 0x52, 0x1A, 0x12, "offline (erro no cortador)"},
        {"unrecoverable error", 0x1A, 0x52, 0x32, 0x12, "offline (erro irrecuperável)"},
        {"auto-recoverable error", 0x1A, 0x52, 0x52, 0x12, "offline (erro recuperável)"},
        {"offline, no cause", 0x1A, 0x12, std::nullopt, 0x12, "offline"},
        {"offline, cause unanswered", 0x1A, std::nullopt, std::nullopt, std::nullopt, "offline"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusFrom(c.printer, c.offline, c.error, c.paper).cause(), QString::fromUtf8(c.cause));
    }
    EXPECT_TRUE(escpos::isRealTimeStatusAnswer(0x12));
    EXPECT_TRUE(escpos::isRealTimeStatusAnswer(0x7E));
    for (const char wrong : {'\x00', '\x10', '\x02', '\x13', '\x92', '\xff'})
        EXPECT_FALSE(escpos::isRealTimeStatusAnswer(wrong)) << int(wrong);
    EXPECT_TRUE(escpos::isPaperSensorAnswer(0x00));
    EXPECT_TRUE(escpos::isPaperSensorAnswer(0x0C));
    EXPECT_FALSE(escpos::isPaperSensorAnswer(0x12));
    EXPECT_TRUE(escpos::paperSensorReportsPaperEnd(0x0C));
    EXPECT_FALSE(escpos::paperSensorReportsPaperEnd(0x03));
}

} // namespace
