#pragma once

#include "data/PrintingSettings.h"
#include "server/EventLoopThread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

class QHttpServer;
class QTcpSocket;
class QWebSocket;

namespace comanda::printing {
class ScreenBoard;
}

namespace comanda::server {

// The kitchen screens' own web server, on a port of its own and a thread of
// its own: one page per screen at /tela/NAME?t=TOKEN (plain HTML, CSS and
// JavaScript shipped in the program), and the page's WebSocket at
// /ws/NAME?t=TOKEN, which speaks only the screen board's messages (show,
// ack, bump, recall: ScreenBoard.h). A screen opens only with its token
// from the settings (compared in constant time, never logged); a request
// without it gets nothing. What a page can make the server hold is
// bounded: MaxPages connections in all, MaxPagesPerScreen a screen,
// messages of at most MaxMessage bytes, MaxActionsPerSecond bumps and
// recalls a second (a page sending more is closed: each is written to the
// journal the kitchen's tickets need), at most MaxQueued bytes waiting to
// be sent to a page (a page that reads nothing is closed), MaxConnections
// connections at once, 16 of them from one address, each reading at most
// 64 KiB ahead; a connection that is no page's WebSocket PageDeadline after
// it came (an idle one, a request never finished, a page served) is
// closed.
class ScreenServer {
public:
    static constexpr int MaxPages = 64;
    static constexpr int MaxPagesPerScreen = 8;
    static constexpr int MaxConnections = 128;
    static constexpr qint64 MaxMessage = 4096;
    static constexpr qint64 MaxQueued = qint64(8) * 1024 * 1024;
    static constexpr std::chrono::seconds PageDeadline{10};
    static constexpr int MaxActionsPerSecond = 20; // bumps and recalls of a page; more closes it

    // Listens on `port` of every address (0: any free port); raises
    // comanda::Error when it cannot.
    ScreenServer(printing::ScreenBoard &board, const data::ScreenSettings &settings, quint16 port);
    ~ScreenServer();

    ScreenServer(const ScreenServer &) = delete;
    ScreenServer &operator=(const ScreenServer &) = delete;

    quint16 port() const { return port_; }

    // The page of a screen, with its settings (the age thresholds); empty
    // when `name` is no screen or `token` is not its token.
    QByteArray page(const QString &name, const QString &token) const;

private:
    struct Page {
        std::unique_ptr<QWebSocket> socket;
        QString screen;
        quint64 boardPage = 0;
        QElapsedTimer second; // the page's actions of the current second
        int actions = 0;
    };

    void start(quint16 port); // on the thread
    void takeConnections(); // on the thread
    void accept(std::unique_ptr<QWebSocket> socket); // on the thread
    void received(quint64 key, const QString &text); // on the thread
    void send(quint64 key, const QByteArray &message); // on the thread
    void drop(quint64 key); // on the thread
    // The screen a request names when its token is right; empty otherwise.
    QString screenFor(const QString &name, const QString &token) const;
    int pagesOf(const QString &screen) const;
    // Counts an action of `page`; false once it did more than a cook's
    // hands can in a second.
    static bool withinRate(Page &page);
    // True when `socket` carries a page's WebSocket (on the thread).
    bool isPage(const QTcpSocket &socket) const;

    printing::ScreenBoard &board_;
    const data::ScreenSettings settings_;
    QHash<QString, QByteArray> tokenDigests_; // screen -> its token's digest
    QHttpServer *http_ = nullptr; // lives on the thread
    std::map<quint64, Page> pages_; // on the thread only
    quint64 nextKey_ = 0; // on the thread only
    quint16 port_ = 0;
    EventLoopThread thread_{"comanda-screens"}; // last: its tasks end before the members above
};

} // namespace comanda::server
