// Order to kitchen screen: how long a tablet's order takes to reach the
// page of its station's screen, against the same orders printed on file
// printers (the floor: the same kitchen run, reading, marking and
// journaling included, with a port that takes the bytes at once and the
// printer's cut pause recorded instead of slept). 20
// screens, each a page on a WebSocket that acknowledges as the browser's
// page does, and 200 tickets routed round the 20 groups, one table each.
// The screen's figure is from sending dsImprime to the page receiving the
// tile; the paper's from sending dsImprime to its answer.
// Usage: bench_screens [--screens N] [--tickets N] [--runs N]
// (pinned: taskset -c 0 bench_screens)

#include "BenchPrinting.h"
#include "BenchSupport.h"
#include "data/DatabaseConnection.h"
#include "printing/run/PrintJournal.h"
#include "server/EventLoopThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <cstdio>
#include <mutex>

using namespace comanda;
using namespace comanda::bench;

namespace {

const QString Computer = QStringLiteral("BENCH");
const QString Token = QStringLiteral("bench-screen-token-0123456789");

// The screens' pages: one WebSocket each, on a thread of their own, each
// acknowledging every message and noting when each table's tile came.
class Pages {
public:
    Pages(quint16 port, int screens)
    {
        thread_.call([&] {
            for (int s = 1; s <= screens; ++s) {
                auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, thread_.context());
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this, socket](const QString &text) { received(*socket, text); });
                socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/s%2?t=%3").arg(port).arg(s).arg(Token)));
            }
        });
    }

    // When the tile of `mesa` came; nothing yet when it did not.
    std::optional<Clock::time_point> arrival(int mesa)
    {
        const std::lock_guard lock(mutex_);
        const auto found = arrivals_.constFind(mesa);
        return found == arrivals_.constEnd() ? std::nullopt : std::optional(*found);
    }
    int connected()
    {
        const std::lock_guard lock(mutex_);
        return connected_;
    }

private:
    void received(QWebSocket &socket, const QString &text)
    {
        const Clock::time_point now = Clock::now();
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value(QLatin1String("type")).toString();
        {
            const std::lock_guard lock(mutex_);
            if (type == QLatin1String("tiles"))
                ++connected_;
            if (type == QLatin1String("show"))
                arrivals_.insert(message.value(QLatin1String("tile")).toObject().value(QLatin1String("mesa")).toString().toInt(),
                                 now);
        }
        if (message.contains(QLatin1String("seq")))
            socket.sendTextMessage(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("ack")},
                                                            {QStringLiteral("seq"), message.value(QLatin1String("seq"))}})
                                      .toJson(QJsonDocument::Compact)));
    }

    std::mutex mutex_;
    QHash<int, Clock::time_point> arrivals_;
    int connected_ = 0;
    server::EventLoopThread thread_{"bench-pages"};
};

// One group per station, on screens or on file printers.
void stations(data::DatabaseConnection &connection, int count, bool screens, const QString &folder)
{
    exec(connection, QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
    exec(connection, QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (1, 'MARIA')"));
    for (int g = 1; g <= count; ++g) {
        const QString path = screens ? QStringLiteral("tela:s%1").arg(g) : QStringLiteral("%1/g%2.txt").arg(folder).arg(g);
        exec(connection, QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (:p1, :p2)"),
             {g, QStringLiteral("G%1").arg(g)});
        exec(
            connection,
            QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (:p1, '1', 'NAO', :p2, :p3, 'ppEscPosEpson', '9600', 'NAO')"),
            {Computer, path, QStringLiteral("G%1").arg(g)});
    }
}

server::ServerOptions options(const QString &database, int screens, printing::PauseClock &clock)
{
    server::ServerOptions options;
    options.module.clock = &clock; // the printers' cut pauses recorded, not slept
    options.port = 0;
    options.accessKey = BenchServer::AccessKey;
    options.module.database = {database, QStringLiteral("SYSDBA"), QString()};
    options.module.computerName = Computer;
    options.module.printing.screens.port = 0;
    for (int s = 1; s <= screens; ++s)
        options.module.printing.screens.tokens.insert(QStringLiteral("s%1").arg(s), Token);
    data::DatabaseSettings journal = options.module.database;
    journal.database = printing::PrintJournal::defaultLocation(database);
    options.module.coordinator = std::make_shared<printing::PrintCoordinator>(std::make_shared<printing::PrintJournal>(journal));
    return options;
}

// Milliseconds from each order to its tile (screens) or to its answer (paper).
std::vector<double> latencies(int screens, int tickets, bool onScreens)
{
    BenchDatabase db;
    QTemporaryDir folder;
    data::DatabaseConnection fixture({db.path(), QStringLiteral("SYSDBA"), QString()});
    stations(fixture, screens, onScreens, folder.path());
    printing::RecordingPauseClock clock;
    server::ServerThread server(options(db.path(), screens, clock));
    std::unique_ptr<Pages> pages;
    if (onScreens) {
        pages = std::make_unique<Pages>(server.container().screensPort(), screens);
        while (pages->connected() < screens)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    LineClient tablet(server.port());
    tablet.roundTrip(requestLine(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(BenchServer::AccessKey)}));
    std::vector<double> ms;
    for (int i = 0; i < tickets; ++i) {
        const int mesa = 100 + i;
        exec(fixture,
             QStringLiteral(
                 "INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, MEIAPIZZA) "
                 "VALUES (:p1, :p2, 1, 1, 'PIZZA CALABRESA', 'A', 'S', :p3, 'NAO')"),
             {i + 1, mesa, i % screens + 1});
        const QByteArray order =
            requestLine(QStringLiteral("TServerMethods1.AS_Execute"), QJsonArray{QStringLiteral("dsImprime"), QJsonArray{mesa}});
        const Clock::time_point sent = Clock::now();
        const QByteArray answer = tablet.roundTrip(order);
        Clock::time_point reached = Clock::now();
        if (answer.contains("\"error\""))
            std::fprintf(stderr, "order %d failed: %s", mesa, answer.constData());
        if (pages) {
            while (!pages->arrival(mesa) && Clock::now() - sent < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            reached = pages->arrival(mesa).value_or(reached);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(reached - sent).count());
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int screens = argValue(args, QStringLiteral("--screens"), 20);
    const int tickets = argValue(args, QStringLiteral("--tickets"), 200);
    const int runs = argValue(args, QStringLiteral("--runs"), 3);
    std::vector<double> screenP95, paperP95, screenP50, paperP50, ratios;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> paper = latencies(screens, tickets, false);
        const std::vector<double> screen = latencies(screens, tickets, true);
        paperP95.push_back(percentile(paper, 95));
        screenP95.push_back(percentile(screen, 95));
        paperP50.push_back(median(paper));
        screenP50.push_back(median(screen));
        ratios.push_back(screenP95.back() / paperP95.back());
        std::printf("run %d: screen p50 %.2f ms p95 %.2f ms max %.2f ms; paper (floor) p50 %.2f ms p95 %.2f ms\n", run + 1,
                    screenP50.back(), screenP95.back(), *std::max_element(screen.begin(), screen.end()), paperP50.back(),
                    paperP95.back());
    }
    std::printf("order to screen, %d screens, %d tickets, median of %d runs:\n", screens, tickets, runs);
    std::printf("  screen p50 %.2f ms, p95 %.2f ms\n", median(screenP50), median(screenP95));
    std::printf("  paper  p50 %.2f ms, p95 %.2f ms (floor: the same run on file printers)\n", median(paperP50), median(paperP95));
    std::printf("  ratio screen/paper at p95: %.2f\n", median(ratios));
    return 0;
}
