// What hostile input costs the server, against floors measured in the same
// run:
//   (a) the peak memory of serving a batch of 8,000,000 entries (a 16 MB line,
//       refused for its size) against the floor: Qt's parse of the same line
//       alone. Each side runs in a fresh process (this program with
//       --measure serve or --measure parse), which reports its growth of
//       VmHWM while the line is handled.
//   (b) a kitchen ticket followed by 50 fed lines and a cut on a preview
//       station against the floor: reading and painting the same bytes once
//       and writing the picture.
// Usage: bench_limits [--rounds N]

#include "BenchSupport.h"
#include "common/ThreadEventLoops.h"
#include "printing/driver/PauseClock.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterProfile.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/preview/PreviewPrinterPort.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace comanda;
using namespace comanda::bench;

namespace {

constexpr int FedLines = 50;

QByteArray giantBatch()
{
    QByteArray line(1, '[');
    line.reserve(16'000'003);
    for (int i = 0; i < 8'000'000; ++i)
        line += i > 0 ? ",1" : "1";
    return line + "]\n";
}

qint64 peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Sends the line on a plain socket (no copy of it in a client buffer) and
// reads the answer.
QByteArray sendLine(quint16 port, const QByteArray &line)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        for (qsizetype sent = 0; sent < line.size();) {
            const ssize_t n = ::send(fd, line.constData() + sent, static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        char buffer[4096];
        while (!answer.contains('\n')) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    return answer;
}

// One side of (a) in this process: the growth of its peak memory, in bytes.
int measure(const QString &side)
{
    const QByteArray line = giantBatch();
    std::unique_ptr<BenchServer> server;
    if (side == QLatin1String("serve"))
        server = std::make_unique<BenchServer>(QStringLiteral("/nonexistent/unused.fdb")); // no module: no database
    const qint64 before = peakBytes();
    if (server) {
        if (!sendLine(server->port(), line).contains("at most 1000"))
            return 1;
    } else if (QJsonDocument::fromJson(line).isNull()) {
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(peakBytes() - before));
    return 0;
}

double measuredGrowth(const QString &side)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), side});
    child.waitForFinished(120000);
    return child.exitCode() == 0 ? child.readAllStandardOutput().trimmed().toDouble() : -1;
}

QStringList ticket()
{
    QStringList lines{QStringLiteral("</fn></ce><e><n>ORDEM PARA COZINHA</e></n>"),
                      QStringLiteral("</fn><ce><e><n>MESA: 12</e></n>"), QStringLiteral("GARCOM: MARIA"),
                      QString(47, QLatin1Char('-'))};
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("<e></ae>1,000 PIZZA CALABRESA %1                  </e>").arg(i, 2)
              << QStringLiteral("sem cebola") << QString(47, QLatin1Char('-'));
    return lines;
}

// (b): the ticket, the fed lines and the cut on a preview station; returns
// the bytes the station received.
QByteArray printOnPreview(const QString &folder)
{
    printing::RecordingPauseClock clock;
    printing::PosPrinter printer(852, clock);
    printing::CarregaConfigImpressao(printer, QStringLiteral("PREVIEW:") + folder, QStringLiteral("ppEscPosEpson"),
                                     QStringLiteral("9600"), true);
    printer.Imprimir(ticket());
    for (int i = 0; i < FedLines; ++i)
        printer.PularLinhas(1);
    printer.CortarPapel(false);
    printer.Desativar();
    const QStringList raws = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files);
    QFile raw(QDir(folder).filePath(raws.value(0)));
    return raw.open(QIODevice::ReadOnly) ? raw.readAll() : QByteArray();
}

void paintOnce(const QByteArray &bytes, const QString &path)
{
    QSaveFile picture(path);
    picture.open(QIODevice::WriteOnly);
    printing::preview::paintReceipt(
        printing::preview::readReceipt(bytes, printing::requirePrinterProfile(QStringLiteral("ppEscPosEpson")), 852))
        .save(&picture, "PNG");
    picture.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    preferPlainThreadEventLoops(); // as the server runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--measure")); at >= 0 && at + 1 < args.size())
        return measure(args.at(at + 1));
    const int rounds = argValue(args, QStringLiteral("--rounds"), 5);
    printing::preview::installPreviewPorts();

    std::vector<double> serve, parse, memoryRatio, preview, painting, previewRatio;
    for (int r = 0; r < rounds; ++r) {
        serve.push_back(measuredGrowth(QStringLiteral("serve")) / (1024.0 * 1024.0));
        parse.push_back(measuredGrowth(QStringLiteral("parse")) / (1024.0 * 1024.0));
        memoryRatio.push_back(serve.back() / parse.back());

        QTemporaryDir dir;
        QByteArray bytes;
        preview.push_back(timeIt(1, [&] { bytes = printOnPreview(dir.filePath(QStringLiteral("cozinha%1").arg(r))); }));
        painting.push_back(timeIt(1, [&] { paintOnce(bytes, dir.filePath(QStringLiteral("floor.png"))); }));
        previewRatio.push_back(preview.back() / painting.back());
    }
    std::printf("(a) batch of 8,000,000 entries: peak growth serving it %.1f MiB, floor (parsing it) %.1f MiB, ratio %.2f\n",
                median(serve), median(parse), median(memoryRatio));
    std::printf("(b) ticket + %d fed lines on a preview station: %.1f ms, floor (painting it once) %.1f ms, ratio %.2f\n",
                FedLines, median(preview) * 1000, median(painting) * 1000, median(previewRatio));
    std::printf("medians of %d rounds\n", rounds);
    return 0;
}
