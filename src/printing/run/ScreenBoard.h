#pragma once

#include "printing/run/PrintJournal.h"
#include "printing/run/ScreenTile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace comanda::printing {

// The kitchen screens of a server: a station whose printer path is
// "tela:NAME" shows its tickets on the pages of screen NAME instead of
// printing them. The board holds each screen's open tiles (in arrival
// order) and the last bumped ones, the pages connected to each screen, and
// delivers a ticket as a printer delivers a document: a page of the screen
// must acknowledge it within the wait given, otherwise the delivery fails
// with a PrinterError and the station fails like a printer that does not
// answer (status board, retry, backup printer).
//
// Pages speak JSON messages. The board sends:
//   {"type":"tiles","seq":S,"tiles":[...],"recall":N}   every open tile, once, when a page connects
//   {"type":"show","seq":S,"tile":{...}}                 a new tile, or one changed (a struck row, a recall)
//   {"type":"bump","id":T}                               a tile left the screen (bumped on another page)
//   {"type":"ping","seq":S}                              is anyone there?
// A page answers {"type":"ack","seq":S} once it shows everything up to S,
// and sends {"type":"bump","id":T} and {"type":"recall"}. A page's ack of S
// acknowledges every message of its screen up to S (a page that connected
// later got them in its "tiles").
//
// Tiles, bumps and recalls are kept in the print journal, so a reloaded
// page and a restarted server show the same open tiles. Every member may
// be called from any thread; a page's sink is called with the board's lock
// held and must only hand the message on.
class ScreenBoard {
public:
    using Sink = std::function<void(const QByteArray &message)>;
    // How many bumped tiles a screen keeps for recall.
    static constexpr qsizetype RecallDepth = 20;

    explicit ScreenBoard(std::shared_ptr<PrintJournal> journal);

    // Whether a printer path names a screen ("tela:NAME", any letter case),
    // and the screen's name (lower case).
    static bool isScreenPath(const QString &path);
    static QString screenName(const QString &path);

    // Takes up the open tiles and the recall lists `computer`'s screens had
    // (the journal's), as a server does at its start, beside the tiles shown
    // since; the pages connected meanwhile get every open tile again. Once
    // it succeeded it does nothing more; raises the journal's failure.
    void restore(const QString &computer);

    // A page of `screen` connected: it is sent every open tile, once.
    // Returns the connection's number.
    quint64 connectPage(const QString &screen, Sink sink);
    void disconnectPage(quint64 page);
    // What a page sent.
    void acknowledge(quint64 page, qint64 seq);
    void bump(quint64 page, qint64 tile);
    void recall(quint64 page);

    // Shows a new tile on the screen at `path` and waits up to `timeout`
    // for a page to acknowledge it (a page that connects meanwhile counts).
    // Raises PrinterError ("Tela NAME: ...") when none did; the tile is
    // then gone from the screen.
    void show(const QString &computer, const QString &path, ScreenTile tile, std::chrono::milliseconds timeout);
    // A slip: strikes its rows through (each row's `struck` text) on the
    // open tiles that show them; rows no open tile shows arrive as a tile
    // of their own (`slip`, with its title). Waits as show() does.
    void strike(const QString &computer, const QString &path, ScreenTile slip, std::chrono::milliseconds timeout);
    // Whether a page of the screen at `path` answers within `timeout`;
    // raises PrinterError otherwise.
    void probe(const QString &path, std::chrono::milliseconds timeout);

    struct ScreenState {
        QString name;
        int pages = 0; // pages connected
        QList<ScreenTile> open; // in arrival order
        int recallable = 0;
    };
    // Every screen that has a page or a tile, by name.
    QList<ScreenState> screens() const;

private:
    struct Screen {
        QList<ScreenTile> open; // in arrival order
        QList<ScreenTile> bumped; // latest first, at most RecallDepth
        qint64 acked = 0; // the highest message a page of the screen acknowledged
    };
    struct Page {
        QString screen;
        Sink sink;
    };
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    void broadcast(const QString &screen, const QByteArray &message);
    QByteArray tilesMessage(const Screen &state); // under the lock: every open tile, for a page
    // Under the lock: a stored tile that is not on its screen yet.
    void takeUp(const PrintJournal::StoredTile &entry);
    qint64 showTile(const QString &screen, const ScreenTile &tile); // under the lock: sends it, returns its seq
    int pagesOf(const QString &screen) const;
    // Waits for a page of `screen` until `deadline`; raises when none came.
    void waitForPage(Lock &lock, const QString &screen, Clock::time_point deadline);
    // Waits until a page acknowledged `seq`; false when none did by `deadline`.
    bool waitAcked(Lock &lock, const QString &screen, qint64 seq, Clock::time_point deadline);
    Screen *screenOf(quint64 page);
    qint64 persist(const QString &computer, const QString &screen, const ScreenTile &tile);
    void journalQuietly(const std::function<void(PrintJournal &)> &work) noexcept;
    QList<ScreenTile> struckTiles(Screen &screen, ScreenTile &slip);

    const std::shared_ptr<PrintJournal> journal_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<QString, Screen> screens_;
    QHash<quint64, Page> pages_;
    quint64 nextPage_ = 0;
    qint64 seq_ = 0;
    bool restored_ = false;
    qint64 localTile_ = 0; // tile numbers when there is no journal (tests of the board alone)
};

} // namespace comanda::printing
