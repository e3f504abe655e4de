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
