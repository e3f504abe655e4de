// Preview stations ("PREVIEW:folder"): a picture and the raw bytes of every
// transmission sequence, through the driver as print runs use it; and the
// client's preview command.

#include "PreviewSupport.h"
#include "printing/PrinterPort.h"
#include "printing/PrinterTestSupport.h"
#include "printing/preview/PreviewPrinterPort.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda::printing;
using namespace comanda::printing::preview;
using namespace comanda::printing::test;

namespace {

const QString Epson = QStringLiteral("ppEscPosEpson");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class PreviewPort : public testing::Test {
protected:
    void SetUp() override { installPreviewPorts(); }

    QStringList files(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
};

TEST_F(PreviewPort, EverySequenceLeavesItsPictureAndRawBytesNamedByTimeAndStation)
{
    const QString folder = dir.filePath(QStringLiteral("preview/cozinha"));
    const QString porta = QStringLiteral("PREVIEW:") + folder;
    printTicket(printer, porta, Epson, kitchenTicket());
    // The second ticket from another thread, as sessions print on their workers.
    std::thread worker([&] {
        RecordingPauseClock workerClock;
        PosPrinter workerPrinter(852, workerClock);
        printTicket(workerPrinter, porta, Epson, {QStringLiteral("<n>CONFERENCIA DA MESA</n>")}, true);
    });
    worker.join();

    const QStringList names = files(folder);
    ASSERT_EQ(names.size(), 4) << names.join(QLatin1Char(' ')).toStdString();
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
        const QString base = QDir(folder).filePath(raw.chopped(4));
        const QByteArray bytes = readFile(base + QStringLiteral(".bin"));
        EXPECT_EQ(expected.removeAll(bytes), 1) << raw.toStdString();
        const QImage picture(base + QStringLiteral(".png"));
        ASSERT_FALSE(picture.isNull()) << raw.toStdString();
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), paintReceipt(readReceipt(bytes, *findPrinterProfile(Epson), 852)));
    }
}

TEST_F(PreviewPort, PicturesFollowTheModelAndCodePageOfTheDriver)
{
    const QString folder = dir.filePath(QStringLiteral("bar"));
    PosPrinter printer850(850, clock);
    printTicket(printer850, QStringLiteral("preview:") + folder, QStringLiteral("ppEscBematech"), {QStringLiteral("<n>Limão</n>")});
    const QStringList raws = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files);
    ASSERT_EQ(raws.size(), 1);
    const QString base = QDir(folder).filePath(raws[0].chopped(4));
    const Receipt receipt = readReceipt(readFile(base + QStringLiteral(".bin")), *findPrinterProfile(QStringLiteral("ppEscBematech")), 850);
    EXPECT_EQ(receipt.lines(), (QStringList{QStringLiteral("Limão"), QStringLiteral(" "), QStringLiteral("-- corte --")}));
    EXPECT_EQ(QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32), paintReceipt(receipt));
}

TEST_F(PreviewPort, ActivationAloneLeavesNoFilesAndFailuresAreReported)
{
    const QString folder = dir.filePath(QStringLiteral("caixa"));
    CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + folder, Epson, QStringLiteral("9600"), true);
    printer.Desativar();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(files(folder).isEmpty());

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString under = blocker.fileName() + QStringLiteral("/station");
    EXPECT_EQ(errorOf([&] { CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + under, Epson, QStringLiteral("9600"), true); }),
              QStringLiteral("Pasta %1 não pode ser criada").arg(under));
    EXPECT_EQ(errorOf([&] { createPrinterPort(QStringLiteral("PREVIEW:"), 9600); }), QStringLiteral("Porta não definida"));

    // A program that has not installed preview ports does not offer the form.
    setPreviewPortMaker(nullptr);
    EXPECT_EQ(errorOf([&] { createPrinterPort(QStringLiteral("PREVIEW:x.txt"), 9600); }),
              QStringLiteral("Porta PREVIEW:x.txt não suportada neste programa"));
}

struct ClientRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

ClientRun runPreview(const QStringList &args)
{
    QProcess client;
    client.start(QDir(comanda::test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")),
                 QStringList{QStringLiteral("preview")} + args);
    if (!client.waitForFinished(30000))
        return {};
    return {client.exitCode(), client.readAllStandardOutput(), client.readAllStandardError()};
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

    const ClientRun run = runPreview({QStringLiteral("--model"), QStringLiteral("ppEscDaruma"), QStringLiteral("--text"), input});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput.constData();
    const Receipt receipt = readReceipt(bytes, *findPrinterProfile(QStringLiteral("ppEscDaruma")), 852);
    EXPECT_EQ(QString::fromUtf8(run.output), receipt.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("cozinha.png"))).convertToFormat(QImage::Format_RGB32), paintReceipt(receipt));

    const QString output = dir.filePath(QStringLiteral("out/ticket.png"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(runPreview({input, QStringLiteral("-o"), output}).exitCode, 0);
    EXPECT_FALSE(QImage(output).isNull());
}

TEST(PreviewCommand, RefusesUnknownModelsCodePagesAndInputs)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.bin"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Row {
        QStringList args;
        int exitCode;
        const char *error;
    };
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
