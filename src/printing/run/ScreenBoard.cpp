/*
 * Delivers kitchen tickets to screen pages as if to a printer: a tile counts as delivered when a
 * page acknowledges it before the deadline. Every message but a bump carries a number from the
 * counter seq_; acknowledge() raises the screen's acked mark and wakes show(), strike() and
 * probe(), which wait for it to reach their message. bump() and recall() move tiles between a
 * screen's open and recall lists. mutex_ guards this state and is held while sinks run, so a sink
 * must not call back into the board; journal calls are made without it, as they may wait for the
 * database.
 */
#include "printing/run/ScreenBoard.h"

#include "common/Log.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/run/PrintJournal.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace comanda::printing {

namespace {

const QString ScreenPrefix = QStringLiteral("tela:");

// How long bumped tiles are taken up again at a start, for recall.
constexpr qint64 RecallSeconds = qint64(24) * 3600;

QByteArray message(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray showMessage(qint64 seq, const ScreenTile &tile)
{
    return message({{QStringLiteral("type"), QStringLiteral("show")},
                    {QStringLiteral("seq"), seq},
                    {QStringLiteral("tile"), tileJson(tile)}});
}

// A tile that leaves the screen: bumped, or `dropped` (no page acknowledged it).
QByteArray bumpMessage(qint64 tile, bool dropped = false)
{
    QJsonObject bump{{QStringLiteral("type"), QStringLiteral("bump")}, {QStringLiteral("id"), tile}};
    if (dropped)
        bump.insert(QStringLiteral("dropped"), true);
    return message(bump);
}

bool arrivedBefore(const ScreenTile &a, const ScreenTile &b)
{
    // The id settles equal times, so the tiles have one fixed order.
    return a.arrived != b.arrived ? a.arrived < b.arrived : a.id < b.id;
}

void insertInOrder(QList<ScreenTile> &tiles, const ScreenTile &tile)
{
    // Needs a list already in order. A tile that arrived at 12:05 goes between those of 12:00 and
    // 12:10, also when it comes back by recall.
    tiles.insert(std::upper_bound(tiles.begin(), tiles.end(), tile, arrivedBefore), tile);
}

PrinterError screenError(const QString &screen, const QString &what, bool mayHaveShown)
{
    return PrinterError(QStringLiteral("Tela %1: %2").arg(screen, what), mayHaveShown);
}

} // namespace

ScreenBoard::ScreenBoard(std::shared_ptr<PrintJournal> journal) : journal_(std::move(journal)) {}

bool ScreenBoard::isScreenPath(const QString &path)
{
    // A bare "tela:" names no screen and does not count.
    return path.startsWith(ScreenPrefix, Qt::CaseInsensitive) && path.size() > ScreenPrefix.size();
}

QString ScreenBoard::screenName(const QString &path)
{
    // Expects a path that passed isScreenPath(): "TELA: Grill " gives "grill". Pages are matched
    // with this form exactly, so they must connect under it.
    return path.mid(ScreenPrefix.size()).trimmed().toLower();
}

void ScreenBoard::restore(const QString &computer)
{
    if (!journal_)
        return;
    {
        const Lock lock(mutex_);
        if (restored_)
            return;
    }
    // Read without the lock, so pages keep working meanwhile. If the journal raises an error,
    // restored_ stays false and a later call can try again.
    const QList<PrintJournal::StoredTile> stored =
        journal_->screenTiles(computer, QDateTime::currentDateTime().addSecs(-RecallSeconds));
    const Lock lock(mutex_);
    // Another call may have finished during the read; the first one to get here wins.
    if (restored_)
        return;
    // Latest first, as the recall list keeps them.
    for (auto entry = stored.crbegin(); entry != stored.crend(); ++entry)
        takeUp(*entry);
    restored_ = true;
    // Pages that connected before the restore get the whole list again, now with the restored
    // tiles.
    for (const Page &page : std::as_const(pages_))
        page.sink(tilesMessage(screens_[page.screen]));
}

void ScreenBoard::takeUp(const PrintJournal::StoredTile &entry)
{
    Screen &screen = screens_[entry.screen];
    const auto same = [&](const ScreenTile &tile) { return tile.id == entry.tile.id; };
    if (std::any_of(screen.open.cbegin(), screen.open.cend(), same)
        || std::any_of(screen.bumped.cbegin(), screen.bumped.cend(), same))
        return; // shown since the start
    if (!entry.bumped.isValid()) {
        insertInOrder(screen.open, entry.tile);
        return;
    }
    screen.bumped.append(entry.tile); // after those bumped since the start
    if (screen.bumped.size() > RecallDepth)
        screen.bumped.removeLast();
}

// Needs mutex_ held. The list takes a new number and so stands for earlier messages too: if show()
// waits for 7 and a page joins with list 8, which holds that tile, acknowledging 8 ends the wait.
QByteArray ScreenBoard::tilesMessage(const Screen &state)
{
    QJsonArray tiles;
    for (const ScreenTile &tile : state.open)
        tiles.append(tileJson(tile));
    return message({{QStringLiteral("type"), QStringLiteral("tiles")},
                    {QStringLiteral("seq"), ++seq_},
                    {QStringLiteral("tiles"), tiles},
                    {QStringLiteral("recall"), state.bumped.size()},
                    {QStringLiteral("now"), screenTime(QDateTime::currentDateTime())}});
}

quint64 ScreenBoard::connectPage(const QString &screen, Sink sink)
{
    const Lock lock(mutex_);
    const quint64 page = ++nextPage_;
    // Has to come before the insert, which moves the sink away.
    sink(tilesMessage(screens_[screen]));
    pages_.insert(page, Page{screen, std::move(sink)});
    // Wakes calls that wait in waitForPage() for a screen to open.
    changed_.notify_all();
    return page;
}

void ScreenBoard::disconnectPage(quint64 page)
{
    const Lock lock(mutex_);
    pages_.remove(page);
}

ScreenBoard::Screen *ScreenBoard::screenOf(quint64 page)
{
    const auto found = pages_.constFind(page);
    // A page that has disconnected gives null, and its late messages are ignored.
    return found == pages_.constEnd() ? nullptr : &screens_[found->screen];
}

void ScreenBoard::acknowledge(quint64 page, qint64 seq)
{
    const Lock lock(mutex_);
    Screen *screen = screenOf(page);
    // A number not given out yet is refused, since it would confirm messages still to be sent.
    if (!screen || seq > seq_)
        return;
    // Pages of one screen may answer out of order: 7 arriving after 9 leaves the mark at 9.
    screen->acked = std::max(screen->acked, seq);
    changed_.notify_all();
}

void ScreenBoard::bump(quint64 page, qint64 tile)
{
    Lock lock(mutex_);
    Screen *screen = screenOf(page);
    if (!screen)
        return;
    const auto at = std::find_if(screen->open.begin(), screen->open.end(), [&](const ScreenTile &t) { return t.id == tile; });
    // Another page of the screen may have bumped the tile first; the second bump does nothing.
    if (at == screen->open.end())
        return;
    // The newest goes to the front, where recall() takes it, and the oldest falls off the end
    // beyond RecallDepth.
    screen->bumped.prepend(*at);
    screen->open.erase(at);
    if (screen->bumped.size() > RecallDepth)
        screen->bumped.removeLast();
    broadcast(pages_.value(page).screen, bumpMessage(tile));
    lock.unlock();
    journalQuietly([&](PrintJournal &journal) { journal.bumpTile(tile, QDateTime::currentDateTime()); });
}

void ScreenBoard::recall(quint64 page)
{
    Lock lock(mutex_);
    Screen *screen = screenOf(page);
    if (!screen || screen->bumped.isEmpty())
        return;
    const ScreenTile tile = screen->bumped.takeFirst();
    insertInOrder(screen->open, tile);
    showTile(pages_.value(page).screen, tile);
    lock.unlock();
    // The invalid time marks the tile as open again in the journal.
    journalQuietly([&](PrintJournal &journal) { journal.bumpTile(tile.id, QDateTime()); });
}

void ScreenBoard::broadcast(const QString &screen, const QByteArray &text)
{
    for (const Page &page : std::as_const(pages_)) {
        if (page.screen == screen)
            page.sink(text);
    }
}

qint64 ScreenBoard::showTile(const QString &screen, const ScreenTile &tile)
{
    // Needs mutex_ held. The number is used up even when no page is connected; callers pass it to
    // waitAcked().
    const qint64 seq = ++seq_;
    broadcast(screen, showMessage(seq, tile));
    return seq;
}

int ScreenBoard::pagesOf(const QString &screen) const
{
    return static_cast<int>(
        std::count_if(pages_.cbegin(), pages_.cend(), [&](const Page &page) { return page.screen == screen; }));
}

void ScreenBoard::waitForPage(Lock &lock, const QString &screen, Clock::time_point deadline)
{
    // The condition is tested even when the deadline has passed, so a page already open is found
    // without any time left.
    if (!changed_.wait_until(lock, deadline, [&] { return pagesOf(screen) > 0; }))
        throw screenError(screen, QStringLiteral("nenhuma tela aberta"), false);
}

bool ScreenBoard::waitAcked(Lock &lock, const QString &screen, qint64 seq, Clock::time_point deadline)
{
    // Compares the mark instead of waiting for an event, so an acknowledgement that came before
    // the wait still counts. One page's answer is enough for the screen.
    return changed_.wait_until(lock, deadline, [&] { return screens_[screen].acked >= seq; });
}

qint64 ScreenBoard::persist(const QString &computer, const QString &screen, const ScreenTile &tile)
{
    // An error here leaves show() before the tile is sent, so a tile that cannot be written down
    // is not shown.
    if (journal_)
        return journal_->openTile(computer, screen, tile);
    // Without a journal the board numbers tiles itself. Callers must not hold mutex_, which is
    // taken here.
    const Lock lock(mutex_);
    return ++localTile_;
}

void ScreenBoard::journalQuietly(const std::function<void(PrintJournal &)> &work) noexcept
{
    if (!journal_)
        return;
    // The screen has already changed when this runs, so a journal failure is logged and does not
    // undo it. Nothing may escape, because an exception leaving a noexcept function ends the
    // program.
    try {
        work(*journal_);
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("screen tile not kept in the print journal: %1").arg(logText(e.message()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("screen tile not kept in the print journal");
    }
}

void ScreenBoard::show(const QString &computer, const QString &path, ScreenTile tile, std::chrono::milliseconds timeout)
{
    const QString screen = screenName(path);
    const Clock::time_point deadline = Clock::now() + timeout;
    {
        Lock lock(mutex_);
        waitForPage(lock, screen, deadline);
    }
    // Set after the wait for a page, so tiles are ordered by when they could be shown, not by when
    // they were requested.
    tile.arrived = QDateTime::currentDateTime();
    tile.id = persist(computer, screen, tile);
    Lock lock(mutex_);
    // This reference is used again after the wait, during which other screens may be added, so
    // screens_ must keep its entries in place.
    Screen &state = screens_[screen];
    // Listed before it is sent, so a page that connects during the wait gets the tile with its
    // first list.
    insertInOrder(state.open, tile);
    if (waitAcked(lock, screen, showTile(screen, tile), deadline))
        return;
    // Nobody confirmed the tile, so it is taken back from list, pages and journal; otherwise a
    // later page would show a ticket reported as failed. It is sought by id because the list may
    // have changed during the wait.
    state.open.removeIf([&](const ScreenTile &t) { return t.id == tile.id; });
    broadcast(screen, bumpMessage(tile.id, true));
    // With a page still connected the tile may have been seen, so the error says so; with none it
    // does not.
    const bool pages = pagesOf(screen) > 0;
    lock.unlock();
    journalQuietly([&](PrintJournal &journal) { journal.dropTile(tile.id); });
    throw screenError(screen, pages ? QStringLiteral("a tela não confirmou o pedido") : QStringLiteral("nenhuma tela aberta"),
                      pages);
}

// Strikes the slip's rows on the open tiles that show them (taking them out
// of the slip) and returns those tiles; the rest of the slip's rows take
// what a bumped tile showed of them, when one did.
QList<ScreenTile> ScreenBoard::struckTiles(Screen &screen, ScreenTile &slip)
{
    QList<ScreenTile> changed;
    for (ScreenTile &tile : screen.open) {
        bool struck = false;
        for (ScreenRow &row : tile.rows) {
            const auto told =
                std::find_if(slip.rows.cbegin(), slip.rows.cend(), [&](const ScreenRow &r) { return r.id == row.id; });
            if (told == slip.rows.cend())
                continue;
            row.struck = told->struck;
            struck = true;
        }
        if (struck)
            changed << tile;
    }
    // Done after all open tiles were searched: a row shown on two tiles must be struck on both,
    // and removing it at the first match would miss the second.
    for (const ScreenTile &tile : std::as_const(changed)) {
        for (const ScreenRow &row : tile.rows)
            slip.rows.removeIf([&](const ScreenRow &r) { return r.id == row.id; });
    }
    // Example: a slip has rows 11, 12 and 13, an open tile shows 11 and a bumped one 12. Row 11
    // has left the slip, 12 takes the bumped tile's content, and 13 stays as it came.
    for (ScreenRow &row : slip.rows) {
        for (const ScreenTile &bumped : std::as_const(screen.bumped)) {
            const auto shown =
                std::find_if(bumped.rows.cbegin(), bumped.rows.cend(), [&](const ScreenRow &r) { return r.id == row.id; });
            if (shown == bumped.rows.cend())
                continue;
            // The copy overwrites the whole row, so the slip's own strike text is saved and put
            // back.
            const QString struck = row.struck;
            row = *shown;
            row.struck = struck;
            break;
        }
    }
    return changed;
}

void ScreenBoard::strike(const QString &computer, const QString &path, ScreenTile slip, std::chrono::milliseconds timeout)
{
    const QString screen = screenName(path);
    const Clock::time_point deadline = Clock::now() + timeout;
    Lock lock(mutex_);
    waitForPage(lock, screen, deadline);
    // Noted before struckTiles() takes rows out, to tell a slip that came empty from one whose
    // rows were all found.
    const bool known = !slip.rows.isEmpty();
    const QList<ScreenTile> changed = struckTiles(screens_[screen], slip);
    qint64 seq = 0;
    // The last number is enough to wait for: with two tiles sent as 21 and 22, an acknowledgement
    // of 22 covers both.
    for (const ScreenTile &tile : changed)
        seq = showTile(screen, tile);
    // Released for the journal, and because show() below locks mutex_ itself.
    lock.unlock();
    for (const ScreenTile &tile : changed)
        journalQuietly([&](PrintJournal &journal) { journal.updateTile(tile.id, tile); });
    // Rows on no open tile, or a slip that came without rows, get a tile of their own within the
    // time left. Its later number also covers the struck tiles.
    if (!slip.rows.isEmpty() || !known) {
        show(computer, path, slip, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        return;
    }
    // Here each row was found on an open tile, so at least one tile was sent and seq is set.
    lock.lock();
    if (!waitAcked(lock, screen, seq, deadline))
        throw screenError(screen, QStringLiteral("a tela não confirmou o aviso"), true);
}

void ScreenBoard::probe(const QString &path, std::chrono::milliseconds timeout)
{
    const QString screen = screenName(path);
    const Clock::time_point deadline = Clock::now() + timeout;
    Lock lock(mutex_);
    waitForPage(lock, screen, deadline);
    // The ping takes a number like a tile, so an answer to it shows that a page still handles
    // messages; no tile changes.
    const qint64 seq = ++seq_;
    broadcast(screen, message({{QStringLiteral("type"), QStringLiteral("ping")}, {QStringLiteral("seq"), seq}}));
    if (!waitAcked(lock, screen, seq, deadline))
        throw screenError(screen, QStringLiteral("a tela não responde"), true);
}

QList<ScreenBoard::ScreenState> ScreenBoard::screens() const
{
    const Lock lock(mutex_);
    // Joins tiles and connected pages under the screen's name; the map returns them sorted by
    // name.
    std::map<QString, ScreenState> states;
    for (const auto &[name, screen] : screens_) {
        ScreenState &state = states[name];
        state.name = name;
        state.open = screen.open;
        state.recallable = static_cast<int>(screen.bumped.size());
    }
    for (const Page &page : pages_) {
        states[page.screen].name = page.screen;
        ++states[page.screen].pages;
    }
    QList<ScreenState> list;
    for (auto &[name, state] : states) {
        // Looking a screen up creates its entry and nothing here removes it, so screens with no
        // page and no tile are left out.
        if (state.pages > 0 || !state.open.isEmpty() || state.recallable > 0)
            list << state;
    }
    return list;
}

} // namespace comanda::printing
