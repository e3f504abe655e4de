// The installer's test page, printed by the command-line client on a file
// printer without a server.

#include "support/TestDatabase.h"
#include "printing/PrinterTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace comanda::printing::test;

namespace {

// exitCode stays -1 when the client could not be started or did not finish in time; the tests
// expect 0 or 1, so such a run fails them.
struct ClientRun {
    int exitCode = -1;
    QByteArray errorOutput;
};

// The client with an empty settings file of its own (the default code page).
ClientRun runClient(const QStringList &args)
{
    // Removed with its contents when the function returns, so it has to live here until the client
    // has ended.
    QTemporaryDir settingsDir;
    const QString settings = settingsDir.filePath(QStringLiteral("comanda.ini"));
    // Opening for writing creates the empty file; the unnamed QFile closes it again at the end of
    // this statement, before the client starts.
    QFile(settings).open(QIODevice::WriteOnly);
    QProcess client;
    client.start(QDir(comanda::test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")),
                 QStringList{QStringLiteral("--config"), settings, QStringLiteral("testpage")} + args);
    if (!client.waitForFinished(30000))
        return {};
    return {client.exitCode(), client.readAllStandardError()};
}

TEST(TestPage, ComesOutOfAFilePrinterFormattedAndCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("teste.prn"));
    const ClientRun run = runClient({QStringLiteral("FILE:") + path, QStringLiteral("ppEscPosEpson"), QStringLiteral("9600")});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray page = file.readAll();
    const QByteArray init = QByteArray::fromHex("1b32 1b7412");
    EXPECT_TRUE(page.startsWith(init));
    EXPECT_TRUE(page.contains("Modelo: ppEscPosEpson  Velocidade: 9600\n"));
    EXPECT_TRUE(page.contains(raw("Normal \x1b!\x08Negrito\x1b!\x00")));
    // The literal is split before the E because a hex escape takes in every hex digit that
    // follows: unsplit, b6 and E would be read as one number.
    EXPECT_TRUE(page.contains("Acentos: \xb5\x90\xd6\xe0\xe9 \xb6"
                              "E\xe2 AO A \x80"));
    // The opening bytes are expected a second time at the end, directly before GS V 0, the ESC/POS
    // command for a full cut.
    EXPECT_TRUE(page.endsWith(init + QByteArray::fromHex("1d5600")));
}

TEST(TestPage, UnknownModelOrSpeedFails)
{
    QTemporaryDir dir;
    const QString path = QStringLiteral("FILE:") + dir.filePath(QStringLiteral("teste.prn"));
    const ClientRun model = runClient({path, QStringLiteral("Epson"), QStringLiteral("9600")});
    EXPECT_EQ(model.exitCode, 1);
    EXPECT_TRUE(model.errorOutput.startsWith("Modelo Epson desconhecido: use ppTexto, ppEscPosEpson"))
        << model.errorOutput.constData();
    // The model is a known one here, so the speed alone makes the run fail. This message is
    // compared whole, with its line end, the model's only by its beginning.
    const ClientRun speed = runClient({path, QStringLiteral("ppTexto"), QString()});
    EXPECT_EQ(speed.exitCode, 1);
    EXPECT_EQ(speed.errorOutput, "'' is not a valid integer value\n");
}

} // namespace
