// The driver on real ports: files, device files, TCP printers, serial ports
// through a pseudo-terminal; its setup, errors, cut, drawer and pauses.

#include "common/Error.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

// Drives one PosPrinter per test through the same path: CarregaConfigImpressao sets port, model
// and speed and activates the driver, print calls follow, and the bytes that reached the port are
// compared with an exact expectation built from these constants. What differs between ports is how
// often EscPosInit appears: before every transmission on files, device files and TCP, but once on
// a serial line. The last two bytes before the text select the character table, so 0x12 goes with
// the fixture's code page 852. Pauses go to a recording clock, so tests can check their lengths.
const QByteArray EscPosInit = QByteArray::fromHex("1b32 1b7412");
const QByteArray FullCut = QByteArray::fromHex("1d5600");
const QByteArray Drawer1 = QByteArray::fromHex("1b700032c8");
const QString Epson = QStringLiteral("ppEscPosEpson");

// A file that can't be opened yields a marker instead of an empty array, so a check for an emptied
// file can't pass on a missing one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE returns from the function it stands in, so this helper must be void, and a failure
// here doesn't stop the calling test. The data is flushed when `file` goes out of scope, before
// the driver opens the path.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

class PosPrinterTest : public testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // Declaration order matters: the printer is built with the clock and works on that same
    // object, so the clock must come first and outlive it. The folder is destroyed last, after the
    // printer.
    QTemporaryDir dir;
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
};

TEST_F(PosPrinterTest, StartsInactiveAsPlainTextWithDefaults)
{
    EXPECT_FALSE(printer.Ativo());
    EXPECT_EQ(printer.Modelo().name, QStringLiteral("ppTexto"));
    EXPECT_EQ(printer.Baud(), 9600);
    EXPECT_EQ(printer.ColunasFonteNormal(), 48);
    EXPECT_EQ(errorOf([&] { printer.Imprimir(QStringLiteral("X")); }), QStringLiteral("Impressora não está ativa"));
}

TEST_F(PosPrinterTest, FilePortIsEmptiedAtActivationAndInitialisedForEveryTransmission)
{
    const QString file = path(QStringLiteral("cozinha.txt"));
    writeFile(file, "old ticket");
    CarregaConfigImpressao(printer, file, Epson, QStringLiteral("9600"), true);
    EXPECT_TRUE(printer.Ativo());
    EXPECT_FALSE(printer.Inicializada());
    // Read before anything is printed: setup alone has removed the old ticket.
    EXPECT_EQ(readFile(file), QByteArray());

    printer.Imprimir(QStringList{QStringLiteral("<n>Mesa 12</n>"), QStringLiteral("1 X-Burguer")});
    printer.PularLinhas(1);
    printer.CortarPapel();
    printer.AbrirGaveta();
    printer.Desativar();

    // Four calls make four transmissions, each led by EscPosInit; the two list entries travel
    // together, each ended by a line feed. The font reset ends in a zero byte, where a plain C
    // string would stop, hence raw(). Hex output keeps a mismatch in control bytes readable.
    EXPECT_EQ(readFile(file).toHex(' '),
              (EscPosInit + raw("\x1b!\x08Mesa 12\x1b!\x00\n1 X-Burguer\n") + EscPosInit + " \n" + EscPosInit + FullCut
               + EscPosInit + Drawer1)
                  .toHex(' '));
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
    EXPECT_FALSE(printer.Ativo());
}

TEST_F(PosPrinterTest, PlainTextSendsNoCutOrDrawerButStillPauses)
{
    const QString file = QStringLiteral("FILE:") + path(QStringLiteral("caixa.prn"));
    CarregaConfigImpressao(printer, file, QStringLiteral("ppTexto"), QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("<ce>CONFERENCIA</ce>\r\n"));
    printer.CortarPapel();
    printer.AbrirGaveta(1);
    // Centring on 48 columns leaves 48 - 11 = 37 blanks, 18 before the word and the odd one after
    // it. Plain text keeps the CR LF, which the Epson model reduces to LF, and gets no
    // initialisation.
    EXPECT_EQ(readFile(path(QStringLiteral("caixa.prn"))), QByteArray(18, ' ') + "CONFERENCIA" + QByteArray(19, ' ') + "\r\n");
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
}

TEST_F(PosPrinterTest, TextAlreadyHoldingTheInitialisationIsSentAsItIs)
{
    const QString file = path(QStringLiteral("init.txt"));
    // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
    // the "2" would be swallowed.
    CarregaConfigImpressao(printer, file, Epson, QStringLiteral("9600"), true);
    // clang-format off
    printer.Imprimir(QStringLiteral("\x1b" "2\x1bt\x12X"));
    // clang-format on
    EXPECT_EQ(readFile(file), EscPosInit + "X");
}

TEST_F(PosPrinterTest, AccentedProductNameOnCodePage852)
{
    const QString file = path(QStringLiteral("acentos.txt"));
    CarregaConfigImpressao(printer, file, Epson, QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("2 FEIJÃO À PORTUGUÊSA c/ limão, pé-de-moleque\r\n"));
    // Code page 852 has no Ã, À, Ê or ã, so these fall back to their base letters, while é exists
    // there as 0x82 and is kept.
    EXPECT_EQ(readFile(file), EscPosInit + "2 FEIJAO A PORTUGUESA c/ limao, p\x82-de-moleque\n");
}

TEST_F(PosPrinterTest, CodePage850FromTheSettingsSelectsItsTable)
{
    PosPrinter western(850, clock);
    const QString file = path(QStringLiteral("850.txt"));
    CarregaConfigImpressao(western, file, Epson, QStringLiteral("9600"), true);
    western.Imprimir(QStringLiteral("FEIJÃO"));
    // Unlike 852, code page 850 holds Ã, at 0xC7, so the letter survives and the table number in
    // the initialisation changes from 0x12 to 0x02.
    EXPECT_EQ(readFile(file), QByteArray::fromHex("1b32 1b7402") + "FEIJ\xc7O");
}

TEST_F(PosPrinterTest, UnknownModelNameKeepsThePreviousModel)
{
    const QString file = path(QStringLiteral("m.txt"));
    CarregaConfigImpressao(printer, file, QStringLiteral("Qualquer"), QStringLiteral("9600"), true);
    EXPECT_EQ(printer.Modelo().name, QStringLiteral("ppTexto"));
    CarregaConfigImpressao(printer, file, Epson, QStringLiteral("9600"), true);
    CarregaConfigImpressao(printer, file, QStringLiteral("ppescposepson"), QStringLiteral("9600"), true);
    EXPECT_EQ(printer.Modelo().name, Epson);
    // An empty model name also leaves the model alone, but the last argument of the same call
    // still takes effect, as CortaPapel shows.
    CarregaConfigImpressao(printer, file, QString(), QStringLiteral("9600"), false);
    EXPECT_EQ(printer.Modelo().name, Epson);
    EXPECT_FALSE(printer.CortaPapel());
}

TEST_F(PosPrinterTest, FontRecordSurvivesSetup)
{
    const QString file = path(QStringLiteral("f.txt"));
    CarregaConfigImpressao(printer, file, QStringLiteral("ppTexto"), QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("<e>"));
    CarregaConfigImpressao(printer, file, QStringLiteral("ppTexto"), QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("<ce>ABC</ce>"));
    // The <e> printed before the second setup still counts: the line is centred on 24 columns
    // instead of 48, so ABC gets 21 blanks, 10 before and 11 after. Nothing of the first print
    // remains, since setup empties the file again.
    EXPECT_EQ(readFile(file), QByteArray(10, ' ') + "ABC" + QByteArray(11, ' '));
}

// An aggregate with a base class, so each case starts with an inner brace for NamedCase, and the
// values after it follow the field order. Leaving out the last one asks for an exact match.
struct SetupFailure : NamedCase {
    QString port;
    QString speed;
    QString error; // the whole text, or its beginning when `prefix`
    bool prefix = false;
};

class SetupFailures : public testing::TestWithParam<SetupFailure> {};

TEST_P(SetupFailures, FailWithTheirText)
{
    const SetupFailure &c = GetParam();
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    const QString error =
        errorOf([&] { CarregaConfigImpressao(printer, c.port, QStringLiteral("ppEscPosEpson"), c.speed, true); });
    if (c.prefix)
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
    else
        EXPECT_EQ(error, c.error);
    EXPECT_FALSE(printer.Ativo());
}

// The speeds 49 and 4000001 lie just outside the accepted range of 50 to 4000000, and are refused
// even for a file port. Port names are reported in capitals, and a TCP address without a port
// number gets 9100. The last case needs nothing listening on local port 9100.
INSTANTIATE_TEST_SUITE_P(
    Driver, SetupFailures,
    testing::Values(SetupFailure{{"emptySpeed"}, "/tmp/x.txt", "", "'' is not a valid integer value"},
                    SetupFailure{{"wordSpeed"}, "/tmp/x.txt", "rapido", "'rapido' is not a valid integer value"},
                    SetupFailure{{"speedTooLow"}, "/tmp/x.txt", "49", "Valor deve estar na faixa de 50 a 4000000.", true},
                    SetupFailure{{"speedTooHigh"}, "/tmp/x.txt", "4000001", "Valor deve estar na faixa de 50 a 4000000.", true},
                    SetupFailure{{"emptyPort"}, "", "9600", "Porta não definida"},
                    SetupFailure{{"unknownPort"}, "impressora-que-nao-existe", "9600", "Porta não definida"},
                    SetupFailure{{"missingSerialPortInSmallLetters"}, "com99", "9600", "Porta COM99 não encontrada"},
                    SetupFailure{{"parallelPort"}, "lpt7", "9600", "Porta LPT7 não acessível"},
                    SetupFailure{{"usbLibrary"}, "USB001", "9600", "Porta USB001 não suportada neste servidor", true},
                    SetupFailure{{"unreachableShare"},
                                 "\\\\caixa\\termica",
                                 "9600",
                                 "Impressora compartilhada \\\\caixa\\termica não acessível",
                                 true},
                    SetupFailure{{"unwritableFile"}, "/nao/existe/cozinha.txt", "9600", "/nao/existe/cozinha.txt: ", true},
                    SetupFailure{{"networkDefaultPort"}, "tcp:127.0.0.1", "9600", "TCP:127.0.0.1:9100: ", true}));

TEST_F(PosPrinterTest, FailedSpeedKeepsPortAndModel)
{
    const QString file = path(QStringLiteral("k.txt"));
    CarregaConfigImpressao(printer, file, Epson, QStringLiteral("9600"), true);
    // Port and model are valid and differ from the current ones; only the empty speed is wrong.
    // That the old values remain shows the speed is checked before either is stored, though the
    // printer is no longer active.
    EXPECT_THROW(CarregaConfigImpressao(printer, QStringLiteral("COM1"), QStringLiteral("ppTexto"), QString(), true), Error);
    EXPECT_FALSE(printer.Ativo());
    EXPECT_EQ(printer.Porta(), file);
    EXPECT_EQ(printer.Modelo().name, Epson);
    EXPECT_EQ(printer.Baud(), 9600);
}

TEST_F(PosPrinterTest, DeviceFileIsKeptAndWrittenPerTransmission)
{
    if (!QDir(QStringLiteral("/dev/shm")).exists())
        GTEST_SKIP() << "no /dev/shm to hold a device-like path";
    QTemporaryFile device(QStringLiteral("/dev/shm/comanda-lp-XXXXXX"));
    ASSERT_TRUE(device.open());
    device.write("kept");
    // Closing writes "kept" out before the driver opens the path; the file itself stays until
    // `device` is destroyed. Unlike an ordinary file port, a path under /dev must not be emptied,
    // so the tickets land after this text.
    device.close();
    CarregaConfigImpressao(printer, device.fileName(), Epson, QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("A"));
    printer.CortarPapel();
    EXPECT_EQ(readFile(device.fileName()), "kept" + EscPosInit + "A" + EscPosInit + FullCut);
}

TEST_F(PosPrinterTest, NetworkPrinterReceivesEveryTransmissionOnItsOwnConnection)
{
    TcpSink sink;
    CarregaConfigImpressao(printer, QStringLiteral("tcp:127.0.0.1:%1").arg(sink.port()), Epson, QStringLiteral("9600"), true);
    printer.Imprimir(QStringLiteral("<e>Mesa 7</e>\r\n"));
    printer.CortarPapel();
    printer.Desativar();
    const auto received = sink.connections(2);
    // Stops the test here if a connection is missing, as the lines below index both.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], EscPosInit + raw("\x1b!\x20Mesa 7\x1b!\x00\n"));
    EXPECT_EQ(received[1], EscPosInit + FullCut);
}

TEST_F(PosPrinterTest, UnansweredNetworkPrinterFailsWithinTheTimeLimit)
{
    SilentListener silent;
    if (!silent.ready())
        GTEST_SKIP() << "this system answers connections beyond a full listen queue";
    const auto started = std::chrono::steady_clock::now();
    const QString error = errorOf([&] {
        CarregaConfigImpressao(printer, QStringLiteral("TCP:127.0.0.1:%1").arg(silent.port()), Epson, QStringLiteral("9600"),
                               true);
    });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(error.startsWith(QStringLiteral("TCP:127.0.0.1:%1: ").arg(silent.port()))) << error.toStdString();
    EXPECT_FALSE(printer.Ativo());
    // The lower bound rules out an immediate refusal, which would produce an error without testing
    // the time limit; the upper one shows that setup gives up instead of hanging.
    EXPECT_GE(elapsed, 2900ms);
    EXPECT_LT(elapsed, 8s);
}

TEST_F(PosPrinterTest, SerialPrinterIsInitialisedOnceAtItsSpeed)
{
    PseudoTerminal terminal;
    if (!terminal.isValid())
        GTEST_SKIP() << "no pseudo-terminals on this system";
    CarregaConfigImpressao(printer, terminal.devicePath(), Epson, QStringLiteral("19200"), true);
    EXPECT_EQ(terminal.speed(), 19200);
    printer.Imprimir(QStringLiteral("<n>A</n>\r\n"));
    printer.PularLinhas(2);
    printer.CortarPapel();
    // "\x08" and "A" are separate literals because A is a hex digit and would join the escape. The
    // two skipped lines and the cut follow without another EscPosInit, unlike on a file port.
    const QByteArray expected = EscPosInit
        + raw("\x1b!\x08"
              "A\x1b!\x00\n \n \n")
        + FullCut;
    EXPECT_EQ(terminal.read(expected.size()).toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(printer.Inicializada());
}

// Uses the free function AbreGaveta, which takes a path and needs no configured printer. The four
// bytes replace the longer old content entirely.
TEST(AbreGaveta, WritesTheCutLineOverTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gaveta"));
    writeFile(file, "previous content");
    AbreGaveta(file);
    EXPECT_EQ(readFile(file), QByteArray::fromHex("1b6d0d0a"));
}

// An exception from either call would fail the test. The second path lies in a folder that doesn't
// exist, and the call must not create it.
TEST(AbreGaveta, NeverRaises)
{
    AbreGaveta(QString());
    AbreGaveta(QStringLiteral("/nao/existe/gaveta"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/nao/existe/gaveta")));
}

} // namespace
