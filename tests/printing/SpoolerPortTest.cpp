// Spooler printers through a private CUPS daemon started by the test: a raw
// queue "Cozinha", the default printer, whose device is a socket to a local
// listener.

#include "common/Error.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"

#include "support/CupsDaemon.h"
#include "support/FreePort.h"

#include <QDir>
#include <QFile>
#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

// What a job is expected to begin with: ESC 2 and ESC t 18, the ESC/POS commands for the default
// line spacing and the character table.
const QByteArray EscPosInit = QByteArray::fromHex("1b32 1b7412");

class SpoolerPort : public testing::Test {
protected:
    void SetUp() override
    {
        // When the daemon reports a failure the tests of this fixture are skipped, not failed; a
        // skip in SetUp also keeps the test body from running.
        if (!cups.failure().isEmpty())
            GTEST_SKIP() << cups.failure().toStdString();
    }

    // Must stand before cups, whose queue address is built from device.port(); it is then also
    // destroyed after the daemon that connects to it.
    TcpSink device;
    comanda::test::CupsDaemon cups{
        {{QStringLiteral("Cozinha"), QStringLiteral("socket://127.0.0.1:%1").arg(device.port()), true}}};
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
};

TEST_F(SpoolerPort, QueueReceivesRawJobsByEveryName)
{
    const QStringList ports{QStringLiteral("cozinha"), QStringLiteral("RAW:Cozinha"), QStringLiteral("*")};
    for (const QString &port : ports) {
        CarregaConfigImpressao(printer, port, QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
        printer.Imprimir(QStringLiteral("<n>%1</n>\r\n").arg(port));
        // Closing the printer after each name gives the listener three connections instead of one.
        // Job i is compared with name i below, so the order of arrival counts too.
        printer.Desativar();
    }
    const auto jobs = device.connections(3, 60s);
    ASSERT_EQ(jobs.size(), 3u);
    // For the port "*" the job is the opening bytes, ESC ! 8, the star, ESC ! 0 and a lone line
    // feed. The last literal goes through raw because it holds a zero byte, where a plain C string
    // would end.
    for (qsizetype i = 0; i < ports.size(); ++i)
        EXPECT_EQ(jobs[i], EscPosInit + "\x1b!\x08" + ports[i].toLatin1() + raw("\x1b!\x00\n")) << ports[i].toStdString();
}

// A queue's write returns once its job is completed: the document counts
// confirmed, a file port's is sent unasked.
TEST_F(SpoolerPort, AJobTheQueueCompletedCountsConfirmed)
{
    CarregaConfigImpressao(printer, QStringLiteral("RAW:Cozinha"), QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
    EXPECT_EQ(printer.ImprimirConfirmando({QStringLiteral("PIZZA")}, AnswerMode::Ask), Delivery::Confirmed);
    printer.Desativar();
    EXPECT_EQ(device.connections(1, 60s).size(), 1u);
    const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("spooler-port-test.txt"));
    CarregaConfigImpressao(printer, file, QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
    EXPECT_EQ(printer.ImprimirConfirmando({QStringLiteral("PIZZA")}, AnswerMode::Ask), Delivery::NotAsked);
    printer.Desativar();
    QFile::remove(file);
}

TEST_F(SpoolerPort, UnknownQueueFailsWithItsName)
{
    // The port is given with its RAW: prefix, but the error names the bare queue.
    EXPECT_EQ(errorOf([&] {
                  CarregaConfigImpressao(printer, QStringLiteral("RAW:Bar"), QStringLiteral("ppEscPosEpson"),
                                         QStringLiteral("9600"), true);
              }),
              QStringLiteral("Impressora não encontrada [Bar]"));
}

TEST(SpoolerWithoutServer, DefaultPrinterIsMissing)
{
    // A spooler address where nothing listens: there is no default printer.
    cupsSetServer(QStringLiteral("127.0.0.1:%1").arg(comanda::test::freePort()).toUtf8().constData());
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    const QString error = errorOf(
        [&] { CarregaConfigImpressao(printer, QStringLiteral("*"), QStringLiteral("ppTexto"), QStringLiteral("9600"), true); });
    // Set back before the check, because libcups keeps the server name for later calls in this
    // thread.
    cupsSetServer(nullptr);
    EXPECT_EQ(error, QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
}

} // namespace
