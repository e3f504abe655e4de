// Spooler printers through a private CUPS daemon started by the test: a raw
// queue whose device is a socket to a local listener.

#include "common/Error.h"
#include "printing/PosPrinter.h"
#include "printing/PrinterSetup.h"
#include "printing/PrinterTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

const QByteArray EscPosInit = QByteArray::fromHex("1b32 1b7412");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// cupsd in the foreground with its own configuration, spool and logs in a
// temporary folder, listening on a free loopback port only. Its one queue,
// "Cozinha", is raw and the default printer; its device is `devicePort`.
// libcups calls of this thread go to it while it runs.
class PrivateCups {
public:
    explicit PrivateCups(quint16 devicePort)
    {
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        if (cupsd.isEmpty()) {
            failure_ = QStringLiteral("cupsd is not installed");
            return;
        }
        const QString root = dir_.path();
        for (const char *sub : {"spool", "tmp", "cache", "state", "log"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        port_ = freePort();
        writeText(dir_.filePath(QStringLiteral("cupsd.conf")),
                  QStringLiteral("Listen 127.0.0.1:%1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n").arg(port_));
        writeText(dir_.filePath(QStringLiteral("cups-files.conf")),
                  QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                                 "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                                 "Printcap %1/printcap\nSandboxing Relaxed\n").arg(root));
        writeText(dir_.filePath(QStringLiteral("printers.conf")),
                  QStringLiteral("<DefaultPrinter Cozinha>\nDeviceURI socket://127.0.0.1:%1\nState Idle\nAccepting Yes\n"
                                 "</DefaultPrinter>\n").arg(devicePort));

        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("cupsd.conf")),
                               QStringLiteral("-s"), dir_.filePath(QStringLiteral("cups-files.conf"))});
        if (!process_.waitForStarted(5000)) {
            failure_ = QStringLiteral("cupsd could not be started: ") + process_.errorString();
            return;
        }
        for (int attempt = 0; attempt < 100 && process_.state() == QProcess::Running; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100)) {
                cupsSetServer(QStringLiteral("127.0.0.1:%1").arg(port_).toUtf8().constData());
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        failure_ = QStringLiteral("cupsd did not start as this user: ") + QString::fromLocal8Bit(process_.readAll())
            + QString::fromLocal8Bit(QFile(dir_.filePath(QStringLiteral("log/error_log"))).exists() ? "(see its error_log)" : "");
    }

    ~PrivateCups()
    {
        cupsSetServer(nullptr);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString failure() const { return failure_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString failure_;
};

class SpoolerPort : public testing::Test {
protected:
    void SetUp() override
    {
        if (!cups.failure().isEmpty())
            GTEST_SKIP() << cups.failure().toStdString();
    }

    TcpSink device;
    PrivateCups cups{device.port()};
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
};

TEST_F(SpoolerPort, QueueReceivesRawJobsByEveryName)
{
    const QStringList ports{QStringLiteral("cozinha"), QStringLiteral("RAW:Cozinha"), QStringLiteral("*")};
    for (const QString &port : ports) {
        CarregaConfigImpressao(printer, port, QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
        printer.Imprimir(QStringLiteral("<n>%1</n>\r\n").arg(port));
        printer.Desativar();
    }
    const auto jobs = device.connections(3, 60s);
    ASSERT_EQ(jobs.size(), 3u);
    for (qsizetype i = 0; i < ports.size(); ++i)
        EXPECT_EQ(jobs[i], EscPosInit + "\x1b!\x08" + ports[i].toLatin1() + raw("\x1b!\x00\n")) << ports[i].toStdString();
}

TEST_F(SpoolerPort, UnknownQueueFailsWithItsName)
{
    EXPECT_EQ(errorOf([&] {
                  CarregaConfigImpressao(printer, QStringLiteral("RAW:Bar"), QStringLiteral("ppEscPosEpson"), QStringLiteral("9600"), true);
              }),
              QStringLiteral("Impressora não encontrada [Bar]"));
}

TEST(SpoolerWithoutServer, DefaultPrinterIsMissing)
{
    // A spooler address where nothing listens: there is no default printer.
    cupsSetServer(QStringLiteral("127.0.0.1:%1").arg(freePort()).toUtf8().constData());
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    const QString error = errorOf([&] {
        CarregaConfigImpressao(printer, QStringLiteral("*"), QStringLiteral("ppTexto"), QStringLiteral("9600"), true);
    });
    cupsSetServer(nullptr);
    EXPECT_EQ(error, QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
}

} // namespace
