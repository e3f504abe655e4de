#include "LoadPlayerFaults.h"

#include "RpcClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QThread>

namespace comanda::load {

void Timeline::add(double at, std::function<void()> action)
{
    events_.push_back({at, std::move(action)});
}

void Timeline::advance(double elapsed)
{
    for (Event &event : events_) {
        if (!event.done && elapsed >= event.at) {
            event.done = true;
            event.action();
        }
    }
}

QStringList allFaults()
{
    return {QStringLiteral("printers"), QStringLiteral("database"), QStringLiteral("client-kill"), QStringLiteral("server-restart")};
}

namespace {

// A printer in a fault from one fraction of the run to another, healthy
// again before the next.
struct PrinterFault {
    QString name;   // the name --faults takes
    PrinterListener *printer;
    PrinterMode mode;
    double from;
    double to;
};

// What a new session's first call gets: empty when it is served, else the
// error's text.
QString freshSessionAnswer(const RunControl &control)
{
    client::RpcClient client;
    try {
        client.connectTo(QStringLiteral("127.0.0.1"), control.port);
        client.authenticate(control.accessKey);
        client.call(QStringLiteral("TServerMethods1.EchoString"), QJsonArray{QStringLiteral("x")});
    } catch (const client::RpcError &error) {
        return error.message.isEmpty() ? QStringLiteral("error %1").arg(error.code) : error.message;
    }
    return QString();
}

} // namespace

void schedulePrinterFaults(Stage &stage, const QStringList &faults)
{
    Printers &p = stage.printers;
    const std::vector<PrinterFault> windows{
        {QStringLiteral("printers"), &p.pizzas, PrinterMode::Refusing, 0.10, 0.18},
        {QStringLiteral("printers"), &p.bar, PrinterMode::Stalled, 0.20, 0.28},
        {QStringLiteral("printers"), &p.kitchen, PrinterMode::Dropping, 0.30, 0.38},
        {QStringLiteral("paper-out"), &p.pizzas, PrinterMode::PaperOut, 0.60, 0.68},
        {QStringLiteral("cover-open"), &p.bar, PrinterMode::CoverOpen, 0.70, 0.78},
    };
    const double d = stage.duration;
    for (const PrinterFault &fault : windows) {
        if (!faults.contains(fault.name))
            continue;
        PrinterListener *printer = fault.printer;
        stage.timeline.add(fault.from * d, [printer, mode = fault.mode] { printer->setMode(mode); });
        stage.timeline.add(fault.to * d, [printer] { printer->setMode(PrinterMode::Healthy); });
    }
}

// The embedded engine shares one open database among the attachments of a
// process, so moving the file is felt by a server without attachments: it
// is stopped, the file moved away and the server started again; every
// tablet reconnects and its calls fail until the file is back.
void scheduleDatabaseAway(Stage &stage)
{
    const double d = stage.duration;
    const double away = std::min(4.0, 0.06 * d);
    auto refused = std::make_shared<QString>();
    stage.timeline.add(0.42 * d, [&stage, refused] {
        stage.server.kill();
        stage.database.makeUnreachable();
        stage.server.start();
        *refused = freshSessionAnswer(stage.control);
    });
    stage.timeline.add(0.42 * d + away, [&stage, refused] {
        stage.database.makeReachable();
        const QString answer = freshSessionAnswer(stage.control);
        const bool held = !refused->isEmpty() && answer.isEmpty();
        stage.checks.push_back({QStringLiteral("database away: new sessions refused with its error, served once it is back"),
                                held ? CheckResult::Held : CheckResult::Failed,
                                QStringLiteral("while away: %1; once back: %2")
                                    .arg(refused->isEmpty() ? QStringLiteral("served (not refused)") : *refused,
                                         answer.isEmpty() ? QStringLiteral("served") : answer)});
    });
}

void scheduleClientKills(Stage &stage, int tablets)
{
    for (double at : {0.15, 0.35, 0.50, 0.65})
        stage.timeline.add(at * stage.duration, [&stage, tablets] { stage.control.killRequests += std::max(1, tablets / 25); });
}

void scheduleServerRestart(Stage &stage)
{
    stage.timeline.add(0.55 * stage.duration, [&stage] {
        stage.server.kill();
        QThread::msleep(500);
        stage.server.start();
    });
}

IdleConnections::IdleConnections(int count) : count_(count) {}

IdleConnections::~IdleConnections() = default;

void IdleConnections::schedule(Stage &stage)
{
    if (count_ <= 0)
        return;
    const double d = stage.duration;
    stage.timeline.add(0.05 * d, [this, &stage] {
        rssBefore_ = stage.server.residentBytes();
        for (int i = 0; i < count_; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), stage.server.port());
            sockets_.push_back(std::move(socket));
        }
        for (auto &socket : sockets_)
            socket->waitForConnected(5000);
        servedBefore_ = stage.control.successfulCalls.load();
    });
    stage.timeline.add(0.05 * d + std::min(3.0, 0.04 * d), [this, &stage] { rssWith_ = stage.server.residentBytes(); });
    stage.timeline.add(0.50 * d, [this, &stage] { finish(stage); });
}

void IdleConnections::finish(Stage &stage)
{
    if (sockets_.empty())
        return;
    int connected = 0;
    for (auto &socket : sockets_)
        connected += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    const long served = stage.control.successfulCalls.load() - servedBefore_;
    const double perConnection = static_cast<double>(std::max<qint64>(0, rssWith_ - rssBefore_)) / count_;
    CheckResult check{QStringLiteral("%1 idle connections: others served, memory bounded").arg(count_), CheckResult::Held,
                      QStringLiteral("%1 still connected, %2 calls served meanwhile, server RSS %3 -> %4 MiB (%5 KiB per connection)")
                          .arg(connected).arg(served).arg(rssBefore_ >> 20).arg(rssWith_ >> 20)
                          .arg(perConnection / 1024.0, 0, 'f', 1)};
    if (connected < count_ || served == 0 || perConnection > 1024.0 * 1024.0)
        check.state = CheckResult::Failed;
    stage.checks.push_back(check);
    sockets_.clear();
}

void SlowClients::Client::run(quint16 port, int intervalMs)
{
    const QByteArray line = R"({"jsonrpc":"2.0","id":7,"method":"TServerMethods1.EchoString","params":["slow"]})" "\n";
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return;
    for (char byte : line) {
        socket.write(&byte, 1);
        socket.waitForBytesWritten(1000);
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
    while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
    }
    // Not authenticated: the answer is the refusal, with the request's id.
    answered = socket.canReadLine() && socket.readLine().contains("\"id\":7");
    seconds = static_cast<double>(timer.elapsed()) / 1000.0;
}

// The interval is shortened so that a request is complete before the
// server restart at 55 %.
SlowClients::SlowClients(int count, int intervalMs, double duration)
    : clients_(static_cast<size_t>(count)), intervalMs_(std::min(intervalMs, static_cast<int>(0.45 * duration * 1000.0 / 90.0)))
{
}

SlowClients::~SlowClients()
{
    for (std::thread &thread : threads_)
        if (thread.joinable())
            thread.join();
}

void SlowClients::schedule(Stage &stage)
{
    if (clients_.empty())
        return;
    stage.timeline.add(0.02 * stage.duration, [this, &stage] {
        servedBefore_ = stage.control.successfulCalls.load();
        const quint16 port = stage.server.port();
        for (Client &client : clients_)
            threads_.emplace_back([&client, port, interval = intervalMs_] { client.run(port, interval); });
    });
}

void SlowClients::finish(Stage &stage)
{
    for (std::thread &thread : threads_)
        thread.join();
    threads_.clear();
    if (clients_.empty())
        return;
    int answered = 0;
    double longest = 0;
    for (const Client &client : clients_) {
        answered += client.answered ? 1 : 0;
        longest = std::max(longest, client.seconds);
    }
    const int count = static_cast<int>(clients_.size());
    const long served = stage.control.successfulCalls.load() - servedBefore_;
    stage.checks.push_back({QStringLiteral("%1 slow clients (a byte every %2 ms): answered, others served").arg(count).arg(intervalMs_),
                            answered == count && served > 0 ? CheckResult::Held : CheckResult::Failed,
                            QStringLiteral("%1 answered, the longest after %2 s; %3 calls served meanwhile")
                                .arg(answered).arg(longest, 0, 'f', 1).arg(served)});
}

HostileRun::HostileRun(ServerProcess &server) : clients_{[&server] { return server.residentBytes(); }, {}} {}

HostileRun::~HostileRun()
{
    if (thread_.joinable())
        thread_.join();
}

void HostileRun::schedule(Stage &stage)
{
    stage.timeline.add(0.08 * stage.duration, [this, &stage] { thread_ = std::thread([this, &stage] { clients_.run(stage.control); }); });
}

void HostileRun::finish(Stage &stage)
{
    if (!thread_.joinable())
        return;
    thread_.join();
    stage.checks.push_back(clients_.result);
}

} // namespace comanda::load
