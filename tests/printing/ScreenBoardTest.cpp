// The screen board alone (no journal): a ticket is delivered only once a
// page of its screen acknowledged it, also a page that connects during the
// wait; a screen without a page, or whose page does not answer, fails as a
// printer does and keeps no tile; bumps and recalls keep arrival order and
// the last 20 bumped.

#include "printing/driver/PrinterStatus.h"
#include "printing/run/ScreenBoard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace comanda::printing;
using namespace std::chrono_literals;

namespace {

const QString Screen = QStringLiteral("tela:cozinha");

// What a page heard, as JSON objects, from any thread.
class Heard {
public:
    ScreenBoard::Sink sink()
    {
        return [this](const QByteArray &message) {
            const std::lock_guard lock(mutex_);
            messages_ << QJsonDocument::fromJson(message).object();
        };
    }
    QList<QJsonObject> messages() const
    {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    // The last message of `type`, waiting up to a second for it.
    QJsonObject last(const QString &type) const
    {
        for (int wait = 0; wait < 100; ++wait) {
            const QList<QJsonObject> all = messages();
            for (auto it = all.crbegin(); it != all.crend(); ++it) {
                if (it->value(QLatin1String("type")).toString() == type)
                    return *it;
            }
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

private:
    mutable std::mutex mutex_;
    QList<QJsonObject> messages_;
};

ScreenTile ticket(const QString &mesa)
{
    ScreenTile tile;
    tile.mesa = mesa;
    tile.rows << ScreenRow{1, QStringLiteral("1,000"), QStringLiteral("PIZZA"), false, false, {}, {}, {}, {}};
    return tile;
}

QStringList openTables(const ScreenBoard &board)
{
    QStringList tables;
    for (const ScreenBoard::ScreenState &screen : board.screens()) {
        for (const ScreenTile &tile : screen.open)
            tables << tile.mesa;
    }
    return tables;
}

// The failure of a show, or nothing when it was delivered.
struct Failure {
    QString message;
    bool mayHaveShown = false;
};
std::optional<Failure> showing(ScreenBoard &board, const QString &mesa, std::chrono::milliseconds wait)
{
    try {
        board.show(QStringLiteral("PC"), Screen, ticket(mesa), wait);
    } catch (const PrinterError &e) {
        return Failure{e.message(), e.mayHavePrinted()};
    }
    return std::nullopt;
}

TEST(ScreenBoard, AScreenWithoutAnAnsweringPageFailsAndKeepsNoTile)
{
    ScreenBoard board(nullptr);
    const std::optional<Failure> none = showing(board, QStringLiteral("12"), 200ms);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message, QStringLiteral("Tela cozinha: nenhuma tela aberta"));
    EXPECT_FALSE(none->mayHaveShown);

    Heard silent;
    board.connectPage(QStringLiteral("cozinha"), silent.sink()); // hears, never answers
    const std::optional<Failure> unanswered = showing(board, QStringLiteral("13"), 200ms);
    ASSERT_TRUE(unanswered);
    EXPECT_EQ(unanswered->message, QStringLiteral("Tela cozinha: a tela não confirmou o pedido"));
    EXPECT_TRUE(unanswered->mayHaveShown);
    const QJsonObject dropped = silent.last(QStringLiteral("bump"));
    EXPECT_TRUE(dropped.value(QLatin1String("dropped")).toBool()) << "the page takes the tile off";
    EXPECT_TRUE(openTables(board).isEmpty());
}

TEST(ScreenBoard, APageThatConnectsDuringTheWaitAcknowledgesThroughItsTiles)
{
    ScreenBoard board(nullptr);
    Heard frozen;
    board.connectPage(QStringLiteral("cozinha"), frozen.sink()); // shows nothing, answers nothing
    std::optional<Failure> failure;
    std::thread run([&] { failure = showing(board, QStringLiteral("21"), 5s); });
    ASSERT_FALSE(frozen.last(QStringLiteral("show")).isEmpty());

    // A reloaded page gets the tile in its tiles and answers them.
    Heard reloaded;
    const quint64 page = board.connectPage(QStringLiteral("cozinha"), reloaded.sink());
    const QJsonObject tiles = reloaded.last(QStringLiteral("tiles"));
    ASSERT_EQ(tiles.value(QLatin1String("tiles")).toArray().size(), 1);
    board.acknowledge(page, tiles.value(QLatin1String("seq")).toInteger());
    run.join();
    EXPECT_FALSE(failure) << failure->message.toStdString();
    EXPECT_EQ(openTables(board), QStringList{QStringLiteral("21")});

    // A page connecting now gets the open tile once, in its tiles.
    Heard another;
    board.connectPage(QStringLiteral("cozinha"), another.sink());
    ASSERT_EQ(another.messages().size(), 1);
    EXPECT_EQ(another.messages().at(0).value(QLatin1String("tiles")).toArray().size(), 1);
    // An answer for a message never sent acknowledges nothing.
    std::optional<Failure> second;
    std::thread next([&] { second = showing(board, QStringLiteral("22"), 300ms); });
    board.acknowledge(page, 1'000'000);
    next.join();
    EXPECT_TRUE(second);
}

TEST(ScreenBoard, BumpsAndRecallsKeepArrivalOrderAndTheLastTwenty)
{
    ScreenBoard board(nullptr);
    Heard page;
    const quint64 id = board.connectPage(QStringLiteral("cozinha"), [&](const QByteArray &message) { page.sink()(message); });
    // The page acknowledges whatever it is shown, from a thread of its own.
    std::atomic<bool> done = false;
    std::thread answering([&] {
        while (!done) {
            for (const QJsonObject &message : page.messages())
                board.acknowledge(id, message.value(QLatin1String("seq")).toInteger());
            std::this_thread::sleep_for(5ms);
        }
    });
    for (int mesa = 1; mesa <= 25; ++mesa)
        ASSERT_FALSE(showing(board, QString::number(mesa), 2s)) << mesa;
    const QList<ScreenTile> open = board.screens().at(0).open;
    for (const ScreenTile &tile : open)
        board.bump(id, tile.id);
    EXPECT_TRUE(openTables(board).isEmpty());
    EXPECT_EQ(board.screens().at(0).recallable, ScreenBoard::RecallDepth);
    board.recall(id);
    board.recall(id);
    EXPECT_EQ(openTables(board), (QStringList{QStringLiteral("24"), QStringLiteral("25")}))
        << "the last bumped, in arrival order";
    for (int n = 0; n < 30; ++n)
        board.recall(id);
    EXPECT_EQ(openTables(board).size(), 20) << "the five bumped first cannot come back";
    EXPECT_EQ(openTables(board).first(), QStringLiteral("6"));
    done = true;
    answering.join();
}

} // namespace
