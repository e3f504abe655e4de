// Preview stations ("PREVIEW:folder"): a picture and the raw bytes of every
// transmission sequence, through the driver as print runs use it; and the
// client's preview command.

#include "PreviewSupport.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/ports/PrinterPort.h"
#include "printing/preview/PreviewPrinterPort.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda::printing;
using namespace comanda::printing::preview;
using namespace comanda::printing::test;

namespace {

// The same name configures the driver and looks up the profile that reads its bytes back. A test
// that prints with another model must pass that model's name to both, or the commands are read by
// the wrong profile.
const QString Epson = QStringLiteral("ppEscPosEpson");

// A file that cannot be opened gives a visible marker instead of an empty array, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class PreviewPort : public testing::Test {
protected:
    // Installed before each test, not once: the last test of this fixture removes the maker, and
    // that setting outlives the fixture object.
    void SetUp() override { installPreviewPorts(); }

    // A folder that does not exist also gives an empty list, so a test that cares about the folder
    // itself must check for it separately.
    QStringList files(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    RecordingPauseClock clock;
    // Declared after the clock because its initializer uses it: members are built in declaration
    // order and destroyed in reverse.
    PosPrinter printer{852, clock};
};

TEST_F(PreviewPort, EverySequenceLeavesItsPictureAndRawBytesNamedByTimeAndStation)
{
    // Neither level of this path exists yet, so the port has to create both. The last component,
    // "cozinha", is the station that must come back in the file names.
    const QString folder = dir.filePath(QStringLiteral("preview/cozinha"));
    const QString porta = QStringLiteral("PREVIEW:") + folder;
    printTicket(printer, porta, Epson, kitchenTicket());
    // The second ticket from another thread, as sessions print on their workers.
    std::thread worker([&] {
        // The worker has its own clock and printer, so the two threads share no driver state, only
        // the folder and the installed maker.
        RecordingPauseClock workerClock;
        PosPrinter workerPrinter(852, workerClock);
        printTicket(workerPrinter, porta, Epson, {QStringLiteral("<n>CONFERENCIA DA MESA</n>")}, true);
    });
    // Joined before the folder is listed, so both sequences have ended and their files can be
    // counted.
    worker.join();

    const QStringList names = files(folder);
    // Two sequences with a .bin and a .png each make four files. An assertion, since the checks
    // below rely on the pairs.
    ASSERT_EQ(names.size(), 4) << names.join(QLatin1Char(' ')).toStdString();
    // For example 20261216-200500-123-cozinha.png. The optional number before the extension, as in
    // cozinha-2.png, allows for sequences whose names would otherwise be the same.
    const QRegularExpression pattern(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}-cozinha(-\\d+)?\\.(bin|png)$"));
    for (const QString &name : names)
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();

    // Each sequence's raw bytes are what a file port receives for it, and
    // its picture is their painting.
    const QStringList raws = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    ASSERT_EQ(raws.size(), 2);
    QList<QByteArray> expected{ticketBytes(Epson, kitchenTicket()),
                               ticketBytes(Epson, {QStringLiteral("<n>CONFERENCIA DA MESA</n>")}, true)};
    for (const QString &raw : raws) {
        // Cutting the four characters of ".bin" leaves the name that the picture and the raw bytes
        // share.
        const QString base = QDir(folder).filePath(raw.chopped(4));
        const QByteArray bytes = readFile(base + QStringLiteral(".bin"));
        // Each match is removed from the expected list, so the files may come in any order but
        // each ticket must appear once. If both files held the kitchen ticket, the second would
        // remove 0 and fail.
        EXPECT_EQ(expected.removeAll(bytes), 1) << raw.toStdString();
        const QImage picture(base + QStringLiteral(".png"));
        ASSERT_FALSE(picture.isNull()) << raw.toStdString();
        // QImage treats pictures of different formats as unequal, and a PNG may load in another
        // format than it was painted in, so the loaded one is converted first.
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
                  paintReceipt(readReceipt(bytes, *findPrinterProfile(Epson), 852)));
    }
}

TEST_F(PreviewPort, PicturesFollowTheModelAndCodePageOfTheDriver)
{
    const QString folder = dir.filePath(QStringLiteral("bar"));
    PosPrinter printer850(850, clock);
    // The lower-case prefix is deliberate: the form must be recognized whatever its case.
    printTicket(printer850, QStringLiteral("preview:") + folder, QStringLiteral("ppEscBematech"),
                {QStringLiteral("<n>Limão</n>")});
    const QStringList raws = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files);
    ASSERT_EQ(raws.size(), 1);
    const QString base = QDir(folder).filePath(raws[0].chopped(4));
    // Read with the model and code page the ticket was printed with. The starting page matters
    // because 0xC6, for one, is "ã" in 850 but "Ă" in 852.
    const Receipt receipt =
        readReceipt(readFile(base + QStringLiteral(".bin")), *findPrinterProfile(QStringLiteral("ppEscBematech")), 850);
    // A fed blank row reads back as one space, not as an empty string, and the cut is a row of its
    // own.
    EXPECT_EQ(receipt.lines(), (QStringList{QStringLiteral("Limão"), QStringLiteral(" "), QStringLiteral("-- corte --")}));
    EXPECT_EQ(QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32), paintReceipt(receipt));
}

// Fed lines are transmissions of their own: the picture is painted once,
// when the sequence ends, not again at every line.
TEST_F(PreviewPort, ASequenceIsPaintedOnceWhenItEnds)
{
    const QString folder = dir.filePath(QStringLiteral("cozinha"));
    // The driver is called step by step here instead of through printTicket, so that the folder
    // can be inspected while the sequence is still open.
    CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + folder, Epson, QStringLiteral("9600"), true);
    printer.Imprimir(kitchenTicket());
    for (int line = 0; line < 50; ++line)
        printer.PularLinhas(1);
    printer.CortarPapel();
    // Even the cut does not end a sequence, since more may follow it; the picture has to wait for
    // Desativar.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 0);
    // The raw file already exists at this point, but only its name is taken. Its contents are read
    // after the sequence has ended.
    const QStringList raws = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files);
    ASSERT_EQ(raws.size(), 1);

    printer.Desativar();
    const QString base = QDir(folder).filePath(raws[0].chopped(4));
    const Receipt receipt = readReceipt(readFile(base + QStringLiteral(".bin")), *findPrinterProfile(Epson), 852);
    // Counts rows that are exactly one space, so text rows with spaces in them do not count. The
    // 50 single feeds must give 50 such rows, none lost or merged.
    EXPECT_EQ(receipt.lines().count(QStringLiteral(" ")), 50);
    EXPECT_EQ(QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32), paintReceipt(receipt));
}

TEST_F(PreviewPort, ActivationAloneLeavesNoFilesAndFailuresAreReported)
{
    const QString folder = dir.filePath(QStringLiteral("caixa"));
    CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + folder, Epson, QStringLiteral("9600"), true);
    // Nothing was printed between activation and this call. Activation creates the folder, but an
    // empty sequence must leave neither raw bytes nor a picture.
    printer.Desativar();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(files(folder).isEmpty());

    // An ordinary file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user running the tests has.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString under = blocker.fileName() + QStringLiteral("/station");
    EXPECT_EQ(errorOf([&] {
                  CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + under, Epson, QStringLiteral("9600"), true);
              }),
              QStringLiteral("Pasta %1 não pode ser criada").arg(under));
    // The prefix with no folder after it counts as no port at all.
    EXPECT_EQ(errorOf([&] { createPrinterPort(QStringLiteral("PREVIEW:"), 9600); }), QStringLiteral("Porta não definida"));

    // A program that has not installed preview ports does not offer the form.
    setPreviewPortMaker(nullptr);
    // The name must be refused as a preview port, not opened as a text file called
    // "PREVIEW:x.txt".
    EXPECT_EQ(errorOf([&] { createPrinterPort(QStringLiteral("PREVIEW:x.txt"), 9600); }),
              QStringLiteral("Porta PREVIEW:x.txt não suportada neste programa"));
}

// The exit code starts at -1 so that a run that never finished differs from the codes the tests
// expect: 0, 1 and 2.
struct ClientRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

QString binary(const char *name)
{
    return QDir(comanda::test::TestDatabase::binaryDirectory()).filePath(QLatin1String(name));
}

// Returns the default ClientRun when the program cannot start or takes over 30 seconds. Both
// output channels are read only after the end; QProcess buffers them meanwhile.
ClientRun runClient(const QStringList &args)
{
    QProcess client;
    client.start(binary("comanda-client"), args);
    if (!client.waitForFinished(30000))
        return {};
    return {client.exitCode(), client.readAllStandardOutput(), client.readAllStandardError()};
}

ClientRun runPreview(const QStringList &args)
{
    return runClient(QStringList{QStringLiteral("preview")} + args);
}

// The demo as the README runs it: the server executable on the demo
// database, whose stations are preview stations, and one order placed and
// printed with the command-line client.
TEST(PreviewDemo, OneOrderFromTheClientLeavesPicturesOfTheTicketAndTheCheck)
{
    comanda::test::TestDatabase db(true);
    db.detach();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("comanda.ini"));
    {
        // The inner block closes the file, and so flushes it, before the server is started and
        // reads it.
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[database]\npath=%1\nuser=%2\npassword=%3\n")
                      .arg(db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password())
                      .toUtf8());
    }
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe is closed again before the server starts,
    // because the server must listen on that same number.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();

    QProcess server;
    // waitForReadyRead watches only the current read channel, and the line the loop waits for
    // comes on standard error.
    server.setReadChannel(QProcess::StandardError);
    server.start(binary("comanda-server"),
                 {QStringLiteral("--config"), config, QStringLiteral("--port"), port, QStringLiteral("--headless")});
    QByteArray log;
    // Output is gathered in log because the phrase may arrive split over two reads. The 200 ms
    // wait lets the loop notice a server that exits before it listens.
    while (!log.contains("listening on") && server.state() != QProcess::NotRunning) {
        if (server.waitForReadyRead(200))
            log += server.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("listening on")) << log.constData();

    const QStringList client{QStringLiteral("--config"), config, QStringLiteral("--port"), port, QStringLiteral("execute")};
    // The steps all concern table 12 and depend on this order. Each runs in a client process of
    // its own, so whatever one leaves for the next is kept by the server.
    const QList<QStringList> steps{
        {QStringLiteral("dsVendeItem"), QStringLiteral("PMESA=12"), QStringLiteral("PSTATUS=A"), QStringLiteral("PID_EMPRESA=1"),
         QStringLiteral("PID_VENDEDOR=1"), QStringLiteral("PID_CLIENTE=1"), QStringLiteral("PTIPO_COMANDA=MESA"),
         QStringLiteral("PQTDE_LUGARES=2"), QStringLiteral("PDATA_ABERT=2026-12-16"), QStringLiteral("PHORA_ABERT=20:00"),
         QStringLiteral("PFECHOUMESA=N")},
        {QStringLiteral("dsVendeItem2"),
         QStringLiteral("PMESA=12"),
         QStringLiteral("PID_COMANDA=1"),
         QStringLiteral("PITEM=1"),
         QStringLiteral("PID_VENDEDOR=1"),
         QStringLiteral("PCODIGO_INTERNO=1001"),
         QStringLiteral("PPRODUTO=Pizza Calabresa"),
         QStringLiteral("PCODGRUPO=1"),
         QStringLiteral("PQTDE=1"),
         QStringLiteral("PVALOR=45"),
         QStringLiteral("PTOTAL=45"),
         QStringLiteral("PUNIDADE=UN"),
         QStringLiteral("PGTIN=1001"),
         QStringLiteral("PSTATUS=A"),
         QStringLiteral("PSEL=S"),
         QStringLiteral("PCANCELADO=N"),
         QStringLiteral("PMEIAPIZZA=NAO"),
         QStringLiteral("PIDPIZZA=0"),
         QStringLiteral("PDETALHEITEM=sem cebola"),
         QStringLiteral("PTIPO_COMANDA=MESA"),
         QStringLiteral("PECF_ICMS_ST=F"),
         QStringLiteral("PDATA=2026-12-16"),
         QStringLiteral("PHORA=20:05"),
         QStringLiteral("PHORA_ABERT=20:00")},
        {QStringLiteral("dsImprime"), QStringLiteral("p1=12")},
        {QStringLiteral("dspResumo"), QStringLiteral("P1=12"), QStringLiteral("P2=2"), QStringLiteral("P3=0"),
         QStringLiteral("P4=0"), QStringLiteral("P5=NAO")},
    };
    for (const QStringList &step : steps) {
        const ClientRun run = runClient(client + step);
        // An expectation, not an assertion, so a failed step still lets the server be stopped in
        // the usual way below.
        EXPECT_EQ(run.exitCode, 0) << step.first().toStdString() << ": " << run.errorOutput.constData();
    }
    server.terminate();
    // The folders are examined only after the server has exited, when it can no longer be writing
    // to them.
    EXPECT_TRUE(server.waitForFinished(15000));

    // The pizza's ticket in the kitchen, the check at the cashier's; nothing for the bar.
    const QDir preview(QDir(db.directory()).filePath(QStringLiteral("preview")));
    // If the kitchen has no .bin file, value(0) gives an empty name, readFile then fails on the
    // folder and returns its marker, and the checks below fail without an index out of range.
    const Receipt ticket =
        readReceipt(readFile(preview.filePath(
                        QStringLiteral("cozinha/")
                        + QDir(preview.filePath(QStringLiteral("cozinha"))).entryList({QStringLiteral("*.bin")}).value(0))),
                    *findPrinterProfile(Epson), 852);
    EXPECT_TRUE(ticket.lines().contains(QStringLiteral("ORDEM PARA COZINHA"))) << ticket.lines().join('\n').toStdString();
    // filter matches part of a row, since the quantity is printed beside the product. Exactly one
    // match means the item was not printed twice.
    EXPECT_EQ(ticket.lines().filter(QStringLiteral("Pizza Calabresa")).size(), 1) << ticket.lines().join('\n').toStdString();
    EXPECT_EQ(ticket.lines().constLast(), QStringLiteral("-- corte --"));
    const QStringList check = QDir(preview.filePath(QStringLiteral("caixa"))).entryList({QStringLiteral("*.png")});
    ASSERT_EQ(check.size(), 1);
    EXPECT_FALSE(QImage(preview.filePath(QStringLiteral("caixa/") + check[0])).isNull());
    // Activation alone would create the folder, so its absence shows that the bar's port was not
    // even opened.
    EXPECT_FALSE(preview.exists(QStringLiteral("bar")));
}

TEST(PreviewCommand, PaintsAFilePortsOutput)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("cozinha.txt"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = ticketBytes(QStringLiteral("ppEscDaruma"), kitchenTicket());
    file.write(bytes);
    file.close();

    // No code page is given, so the comparison with a reading in 852 also fixes the command's
    // default.
    const ClientRun run = runPreview({QStringLiteral("--model"), QStringLiteral("ppEscDaruma"), QStringLiteral("--text"), input});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput.constData();
    const Receipt receipt = readReceipt(bytes, *findPrinterProfile(QStringLiteral("ppEscDaruma")), 852);
    EXPECT_EQ(QString::fromUtf8(run.output), receipt.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // Without -o the picture goes beside the input under the same base name: cozinha.txt gives
    // cozinha.png.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("cozinha.png"))).convertToFormat(QImage::Format_RGB32), paintReceipt(receipt));

    const QString output = dir.filePath(QStringLiteral("out/ticket.png"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // Run without --model, so the Daruma bytes may be read differently; only the place of the
    // picture is checked. The option may also follow the input.
    EXPECT_EQ(runPreview({input, QStringLiteral("-o"), output}).exitCode, 0);
    EXPECT_FALSE(QImage(output).isNull());
}

TEST(PreviewCommand, RefusesUnknownModelsCodePagesAndInputs)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.bin"));
    // The input exists, though empty, so the rows that name it can fail only because of their
    // options.
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Row {
        QStringList args;
        int exitCode;
        const char *error;
    };
    // Exit code 1 stands for a value that is refused, 2 for a command line without an input. Each
    // error is only a piece of the expected message, such as the start of the model list.
    const Row rows[] = {
        {{QStringLiteral("--model"), QStringLiteral("Epson"), input}, 1, "Modelo Epson desconhecido: use ppTexto, ppEscPosEpson"},
        {{QStringLiteral("--code-page"), QStringLiteral("437"), input}, 1, "Página de código 437 não suportada"},
        {{QStringLiteral("--code-page"), QStringLiteral("x"), input}, 1, "'x' is not a valid integer value"},
        {{dir.filePath(QStringLiteral("missing.bin"))}, 1, "missing.bin: "},
        {{}, 2, "preview needs one INPUT file"},
    };
    for (const Row &row : rows) {
        const ClientRun run = runPreview(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.error;
        EXPECT_TRUE(run.errorOutput.contains(row.error)) << run.errorOutput.constData();
    }
}

} // namespace
