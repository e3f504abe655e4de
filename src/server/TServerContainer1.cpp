/*
 * Brings the whole server up in the constructor and takes it down in stop(). Start-up fits the
 * connection limits to the process, creates the pool, binds the listeners that feed it, and then
 * starts the log timer, the retry service and the kitchen screens. Shutdown begins with whatever
 * lets new work in, then ends the sessions, and ends the screens and the retry service last. The
 * pool outlives the listeners, since each of them is built on a reference to it.
 */
#include "TServerContainer1.h"

#include "common/Error.h"
#include "common/Log.h"
#include "methods/Lookups.h"
#include "printing/kitchen/KitchenRetryService.h"
#include "server/SessionThreadPool.h"
#include "server/SocketOptions.h"
#include "server/TcpListener.h"
#include "server/screens/ScreenServer.h"

#include <QDebug>
#include <QNetworkInterface>
#include <algorithm>

namespace comanda::server {

namespace {

bool systemHasIPv6()
{
    // An IPv6 address on any interface is enough, the loopback one included; it does not mean that
    // the network routes IPv6.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return true;
    }
    return false;
}

// Descriptors kept for what is not a session: the listeners, the log, the
// printers of print runs under way, the database engine's own files.
constexpr int ReservedDescriptors = 128;

// The connection limits, with as many connections at once as the
// process's open-file limit leaves room for.
data::ConnectionLimits fittingLimits(data::ConnectionLimits limits)
{
    const int openFiles = raiseOpenFileLimit();
    // With 1024 open files this gives (1024 - 128) / 5 = 179 connections. A limit of 128 or less
    // would give zero or a negative number, so at least one connection is still allowed.
    const int fitting = std::max(1, (openFiles - ReservedDescriptors) / SessionThreadPool::DescriptorsPerSession);
    if (limits.maxConnections > fitting) {
        qWarning().noquote() << QStringLiteral("the open-file limit (%1) leaves room for %2 connections at once, not the %3 "
                                               "of the settings: %2 are served (raise LimitNOFILE or ulimit -n)")
                                    .arg(openFiles)
                                    .arg(fitting)
                                    .arg(limits.maxConnections);
        limits.maxConnections = fitting;
        // No more connections can wait to authenticate than are served at all. Settings of 500 and
        // 50 with room for 179 become 179 and 50; settings of 500 and 300 become 179 and 179.
        limits.maxUnauthenticated = std::min(limits.maxUnauthenticated, fitting);
    }
    return limits;
}

} // namespace

// When this constructor throws, the destructor does not run and the members go in reverse order of
// declaration. pool_ is declared first so that listeners already bound are destroyed before the
// pool they refer to.
TServerContainer1::TServerContainer1(const ServerOptions &options, QObject *parent)
    : QObject(parent),
      pool_(std::make_unique<SessionThreadPool>(options.module, options.accessKey, fittingLimits(options.connections)))
{
    auto v4 = std::make_unique<TcpListener>(*pool_);
    if (!v4->listen(QHostAddress::AnyIPv4, options.port))
        throw Error(QStringLiteral("Could not bind port %1: %2").arg(options.port).arg(v4->errorString()));
    // With port 0 the system picks the number, so it is read back here; the IPv6 listener below
    // must take the same one.
    port_ = v4->serverPort();
    listeners_.push_back(std::move(v4));

    if (systemHasIPv6()) {
        auto v6 = std::make_unique<TcpListener>(*pool_);
        // A port already in use for IPv6 stops the start, because IPv6 clients would otherwise
        // reach whatever holds it. Other failures leave the server running on IPv4 alone.
        if (v6->listen(QHostAddress::AnyIPv6, port_))
            listeners_.push_back(std::move(v6));
        else if (v6->serverError() == QAbstractSocket::AddressInUseError)
            throw Error(QStringLiteral("Could not bind port %1 for IPv6: %2").arg(port_).arg(v6->errorString()));
        else
            qInfo().noquote() << QStringLiteral("IPv6 not served: %1").arg(v6->errorString());
    }
    qInfo().noquote() << QStringLiteral("listening on %1").arg(listeningAddresses().join(QStringLiteral(", ")));
    logTimer_.setInterval(std::chrono::minutes(1));
    connect(&logTimer_, &QTimer::timeout, this, [this] { pool_->logDue(); });
    logTimer_.start();
    const ModuleConfig &module = options.module;
    // The coordinator passed here is the one the sessions get through their ModuleConfig, so
    // retries and fresh prints work on the same shared state. The clock is dereferenced and must
    // be set.
    retries_ = std::make_unique<printing::KitchenRetryService>(module.database, methods::NomePC(module.computerName),
                                                               module.printing, module.coordinator, *module.clock);
    startScreens(module);
}

// The screens' open tiles are taken up before any page can connect; when
// the journal cannot be read now (logged), the retry service takes them up
// once it can, and the pages connected meanwhile get them then.
void TServerContainer1::startScreens(const ModuleConfig &module)
{
    if (module.printing.screens.tokens.isEmpty())
        return;
    printing::ScreenBoard &board = module.coordinator->screens();
    try {
        board.restore(methods::NomePC(module.computerName));
    } catch (const Error &e) {
        qWarning().noquote()
            << QStringLiteral("kitchen screens start without their open tiles for now: %1").arg(logText(e.message()));
    }
    screens_ = std::make_unique<ScreenServer>(board, module.printing.screens, module.printing.screens.port);
}

quint16 TServerContainer1::screensPort() const
{
    return screens_ ? screens_->port() : 0;
}

TServerContainer1::~TServerContainer1()
{
    stop();
}

bool TServerContainer1::waitPrintingResumed(std::chrono::milliseconds limit) const
{
    // False as well once stop() has ended the retry service.
    return retries_ && retries_->waitResumed(limit);
}

QStringList TServerContainer1::listeningAddresses() const
{
    QStringList list;
    for (const auto &listener : listeners_) {
        const QHostAddress address = listener->serverAddress();
        list << (address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
                    .arg(address.toString())
                    .arg(listener->serverPort());
    }
    return list;
}

void TServerContainer1::stop()
{
    // The constructor leaves at least the IPv4 listener in the list, so an empty list means stop()
    // has already run. This makes the destructor's call harmless after an explicit one.
    if (listeners_.empty())
        return;
    logTimer_.stop();
    // Closed before the sessions end: stopAll() lets the pool accept connections again when it
    // returns, so a listener still open could start new sessions.
    for (auto &listener : listeners_)
        listener->close();
    listeners_.clear();
    pool_->stopAll();
    // Comes after stopAll() so that wrong keys counted by the last sessions are included. The
    // timer is stopped, so counts whose minute has not passed would otherwise go unlogged.
    pool_->logDue(true);
    screens_.reset();
    retries_.reset();
    qInfo().noquote() << QStringLiteral("server stopped");
}

} // namespace comanda::server
