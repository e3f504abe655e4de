/*
 * Serves the kitchen screens' pages over HTTP and joins each page's WebSocket to the screen board.
 * A connection passes the listener's limits, then a route that checks the token; once upgraded,
 * the socket is checked again, gets a key in pages_ and is registered with the board. Board
 * messages are posted to the server's thread and sent by key. Handlers look the page up by its key
 * each time, so an event that arrives after drop() finds nothing and does nothing.
 */
#include "server/screens/ScreenServer.h"

#include "common/Error.h"
#include "common/Log.h"
#include "common/SecretDigest.h"
#include "printing/run/ScreenBoard.h"

#include <QDebug>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <functional>

// Stands outside the namespaces because Q_INIT_RESOURCE declares a function it expects to find in
// the global one.
static void initScreenResources()
{
    Q_INIT_RESOURCE(screens);
}

namespace comanda::server {

namespace {

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/comanda/screens/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("screen page resource %1 missing").arg(name));
    return file.readAll();
}

// A screen's name as pages and stations write it: letters, digits, "-" and "_".
bool validName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]{1,40}$"));
    return pattern.match(name).hasMatch();
}

QHttpServerResponse refused()
{
    return QHttpServerResponse(QHttpServerResponse::StatusCode::Forbidden);
}

// The screens' listener: at most `limit` connections at once, PerAddress of
// them from one address (a newer one is closed at once), each reading at
// most ReadBuffer bytes ahead, so a client that sends a request without
// end holds no more than that. A connection that is not a page's WebSocket
// `deadline` after it came (`isPage` tells) is closed: idle or half-sent
// requests cannot hold the places the kitchen's pages need.
class BoundedListener : public QTcpServer {
public:
    static constexpr qint64 ReadBuffer = qint64(64) * 1024;
    static constexpr int PerAddress = 16;

    BoundedListener(int limit, std::chrono::milliseconds deadline, std::function<bool(const QTcpSocket &)> isPage,
                    QObject *parent)
        : QTcpServer(parent), limit_(limit), deadline_(deadline), isPage_(std::move(isPage))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        const bool taken = socket->setSocketDescriptor(descriptor);
        const QString address = socket->peerAddress().toString();
        // Refused before it is counted and before destroyed is connected, so forget() runs once
        // for each counted connection and not for a refused one.
        if (!taken || open_ >= limit_ || perAddress_.value(address) >= PerAddress) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->setReadBufferSize(ReadBuffer);
        ++open_;
        ++perAddress_[address];
        connect(socket, &QObject::destroyed, this, [this, address] { forget(address); });
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            if (!isPage_(*socket))
                socket->abort();
        });
        deadline->start(deadline_);
        // An overridden incomingConnection() has to queue the socket itself; without this the HTTP
        // server would never be given it.
        addPendingConnection(socket);
    }

private:
    // An address is removed when its last connection goes, so the table does not grow with the
    // addresses seen over time.
    void forget(const QString &address)
    {
        --open_;
        if (--perAddress_[address] == 0)
            perAddress_.remove(address);
    }

    const int limit_;
    const std::chrono::milliseconds deadline_;
    const std::function<bool(const QTcpSocket &)> isPage_;
    int open_ = 0;
    QHash<QString, int> perAddress_;
};

} // namespace

ScreenServer::ScreenServer(printing::ScreenBoard &board, const data::ScreenSettings &settings, quint16 port)
    : board_(board), settings_(settings)
{
    initScreenResources();
    for (auto it = settings.tokens.cbegin(); it != settings.tokens.cend(); ++it)
        tokenDigests_.insert(it.key(), secretDigest(it.value().toUtf8()));
    thread_.call([&] { start(port); });
}

ScreenServer::~ScreenServer()
{
    thread_.call([this] {
        for (auto &[key, page] : pages_) {
            board_.disconnectPage(page.boardPage);
            page.socket->abort();
        }
        pages_.clear();
        delete http_;
        http_ = nullptr;
    });
}

void ScreenServer::start(quint16 port)
{
    http_ = new QHttpServer(thread_.context());
    http_->route(QStringLiteral("/tela/<arg>"), [this](const QString &name, const QHttpServerRequest &request) {
        // An unknown screen and a wrong token both give an empty body, and so the same 403.
        const QByteArray body = page(name, QUrlQuery(request.url()).queryItemValue(QStringLiteral("t")));
        if (body.isEmpty())
            return refused();
        QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), body);
        // The page's address carries the token: no-store keeps the answer out of caches, and
        // no-referrer keeps the address out of Referer headers.
        response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
        response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
        response.addHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
        return response;
    });
    // The page's WebSocket: the server upgrades only a request a route took
    // without answering it; a request without the screen's token is refused here.
    http_->route(QStringLiteral("/ws/<arg>"),
                 [this](const QString &name, const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     if (screenFor(name, QUrlQuery(request.url()).queryItemValue(QStringLiteral("t"))).isEmpty())
                         responder.write(QHttpServerResponder::StatusCode::Forbidden);
                 });
    QObject::connect(http_, &QHttpServer::newWebSocketConnection, http_, [this] { takeConnections(); });
    auto *listener = new BoundedListener(
        MaxConnections, PageDeadline, [this](const QTcpSocket &socket) { return isPage(socket); }, http_);
    if (!listener->listen(QHostAddress::Any, port))
        throw Error(QStringLiteral("Could not bind the screens' port %1: %2").arg(port).arg(listener->errorString()));
    http_->bind(listener);
    // Read back from the listener because port 0 lets the system choose.
    port_ = listener->serverPort();
    qInfo().noquote() << QStringLiteral("kitchen screens on port %1: %2")
                             .arg(port_)
                             .arg(QStringList(tokenDigests_.keys()).join(QStringLiteral(", ")));
}

// Lowers the name, checks its form and compares the token with the digest kept under that name.
// The lowered name is returned, so GRILL and grill count as one screen against the limits.
QString ScreenServer::screenFor(const QString &name, const QString &token) const
{
    QString screen = name.toLower();
    if (!validName(screen))
        return {};
    const auto digest = tokenDigests_.constFind(screen);
    if (digest == tokenDigests_.constEnd() || !matchesSecret(token.toUtf8(), *digest))
        return {};
    return screen;
}

QByteArray ScreenServer::page(const QString &name, const QString &token) const
{
    const QString screen = screenFor(name, token);
    if (screen.isEmpty())
        return {};
    QByteArray html = resource(QStringLiteral("screen.html"));
    // Style and script go in first, so the replacements below also reach placeholders inside them.
    html.replace("/*STYLE*/", resource(QStringLiteral("screen.css")));
    html.replace("/*SCRIPT*/", resource(QStringLiteral("screen.js")));
    // Goes in unescaped, which relies on validName() admitting nothing that has a meaning in HTML
    // or script.
    html.replace("@SCREEN@", screen.toUtf8());
    html.replace("@WARN@", QByteArray::number(qint64(settings_.warnAfter.count())));
    html.replace("@LATE@", QByteArray::number(qint64(settings_.lateAfter.count())));
    return html;
}

int ScreenServer::pagesOf(const QString &screen) const
{
    return static_cast<int>(
        std::count_if(pages_.cbegin(), pages_.cend(), [&](const auto &entry) { return entry.second.screen == screen; }));
}

bool ScreenServer::isPage(const QTcpSocket &socket) const
{
    // A QWebSocket does not expose the QTcpSocket under it, so the two are matched by the peer's
    // port and address; the port alone could belong to two clients.
    return std::any_of(pages_.cbegin(), pages_.cend(), [&](const auto &entry) {
        const QWebSocket &page = *entry.second.socket;
        return page.peerPort() == socket.peerPort() && page.peerAddress() == socket.peerAddress();
    });
}

void ScreenServer::takeConnections()
{
    while (http_->hasPendingWebSocketConnections())
        accept(http_->nextPendingWebSocketConnection());
}

void ScreenServer::accept(std::unique_ptr<QWebSocket> socket)
{
    const QUrl url = socket->requestUrl();
    const QString path = url.path();
    // The socket comes without the route's verdict, so name and token are read again from its
    // address: "/ws/grill" gives "grill", and a path outside /ws/ gives the empty name, which
    // screenFor() refuses.
    const QString name = path.startsWith(QLatin1String("/ws/")) ? path.mid(4) : QString();
    const QString screen = screenFor(name, QUrlQuery(url).queryItemValue(QStringLiteral("t")));
    // Counted before the new page is added: with seven pages of a screen open the eighth is taken,
    // with eight open the ninth is closed.
    if (screen.isEmpty() || pages_.size() >= MaxPages || pagesOf(screen) >= MaxPagesPerScreen) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        QWebSocket *closing = socket.release();
        closing->deleteLater();
        return;
    }
    socket->setMaxAllowedIncomingMessageSize(MaxMessage);
    socket->setMaxAllowedIncomingFrameSize(MaxMessage);
    // Keys count up from 1 and are not reused, so a message still queued for a dropped page cannot
    // reach a later one.
    const quint64 key = ++nextKey_;
    QWebSocket *raw = socket.get();
    QObject::connect(raw, &QWebSocket::textMessageReceived, http_, [this, key](const QString &text) { received(key, text); });
    QObject::connect(raw, &QWebSocket::binaryMessageReceived, http_, [this, key] { drop(key); });
    QObject::connect(raw, &QWebSocket::disconnected, http_, [this, key] { drop(key); });
    Page &entry = pages_[key];
    entry.socket = std::move(socket);
    entry.screen = screen;
    // The callback posts instead of sending, because pages_ may be touched only on the server's
    // thread, whichever thread the board calls from.
    entry.boardPage = board_.connectPage(
        screen, [this, key](const QByteArray &message) { thread_.post([this, key, message] { send(key, message); }); });
}

void ScreenServer::send(quint64 key, const QByteArray &message)
{
    const auto found = pages_.find(key);
    if (found == pages_.end())
        return;
    QWebSocket &socket = *found->second.socket;
    // Measured before this message is added, so one message may carry the queue past the limit;
    // the next one then closes the page.
    if (socket.bytesToWrite() > MaxQueued) {
        drop(key); // a page that reads nothing
        return;
    }
    socket.sendTextMessage(QString::fromUtf8(message));
}

void ScreenServer::received(quint64 key, const QString &text)
{
    const auto found = pages_.find(key);
    if (found == pages_.end())
        return;
    const quint64 boardPage = found->second.boardPage;
    // Text that is no JSON object becomes an empty one, whose empty type leads to the drop() at
    // the end.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QLatin1String("type")).toString();
    const bool action = type == QLatin1String("bump") || type == QLatin1String("recall");
    if (action && !withinRate(found->second)) {
        drop(key); // no cook bumps that fast
        return;
    }
    if (type == QLatin1String("ack"))
        board_.acknowledge(boardPage, message.value(QLatin1String("seq")).toInteger());
    else if (type == QLatin1String("bump"))
        board_.bump(boardPage, message.value(QLatin1String("id")).toInteger());
    else if (type == QLatin1String("recall"))
        board_.recall(boardPage);
    else
        drop(key); // a page speaks nothing else
}

// Counts in windows that start with an action, not with the clock's second. Twenty actions within
// one window pass and the twenty-first makes 21 <= 20 false; the first action after the window has
// expired starts a new one at 1.
bool ScreenServer::withinRate(Page &page)
{
    if (!page.second.isValid() || page.second.hasExpired(1000)) {
        page.second.start();
        page.actions = 0;
    }
    return ++page.actions <= MaxActionsPerSecond;
}

void ScreenServer::drop(quint64 key)
{
    const auto found = pages_.find(key);
    if (found == pages_.end())
        return;
    board_.disconnectPage(found->second.boardPage);
    QWebSocket *socket = found->second.socket.release();
    pages_.erase(found);
    // Cut and erased before abort(), which emits disconnected and would otherwise call drop()
    // again for the same page.
    QObject::disconnect(socket, nullptr, http_, nullptr);
    socket->abort();
    // Deleted later because drop() may be running inside one of this socket's own signals.
    socket->deleteLater();
}

} // namespace comanda::server
