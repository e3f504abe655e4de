// Kitchen screens through a real order server program on a Firebird server
// process, with Debian's headless Chromium showing the screen's page: an
// order reaches the page whole and routed as paper is; bump by click and by
// key, recall; a void strikes its row; a reprint is marked; a closed screen
// sends its tickets to the backup printer; a reloaded page and a restarted
// server show the same open tiles; a page without its token gets nothing;
// paper beside the screen prints what the screen showed.

#include "ChildProcess.h"
#include "OrderServers.h"
#include "PrinterTestSupport.h"
#include "support/FirebirdServer.h"
#include "support/HeadlessBrowser.h"
#include "support/TestDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QScopeGuard>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace comanda;
using namespace comanda::printing::test;

namespace {

const QString Token = QStringLiteral("cozinha-0123456789abcdef");
const QString Screen = QStringLiteral("tela:cozinha");

// What an HTTP GET gave: its status and body.
struct Fetched {
    int status = 0;
    QByteArray body;
};

Fetched fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return fetched;
}

class KitchenScreen : public testing::Test {
protected:
    KitchenScreen()
    {
        // Pizzas on the kitchen's screen, drinks on the bar's printer.
        routedKitchen(db, Screen);
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));
        db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, "
                               "REDUZIDO) VALUES (?, '1', 'NAO', ?, 'BEBIDAS', 'ppEscPosEpson', '9600', 'NAO')"),
                {ThisPc, bar.path()});
        db.detach(); // the Firebird server's from now on
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.process->start()) << server.process->log().toStdString();
        ASSERT_TRUE(browser.ready()) << browser.log().toStdString() << browser.lastError().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "server log:\n%s\n", server.process->log().constData());
    }

    QString address() const { return firebird.address(db.path()); }
    QString pageUrl(const QString &token = Token) const
    {
        return QStringLiteral("http://127.0.0.1:%1/tela/cozinha?t=%2").arg(screensPort).arg(token);
    }
    // Opens the screen's page and waits until it is connected.
    void openScreen()
    {
        ASSERT_TRUE(browser.open(pageUrl())) << browser.lastError().toStdString();
        ASSERT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('state').className === 'on'")));
    }

    // A pending row of `mesa` in product group `grupo` (1 pizzas, 2 drinks).
    void row(int id, int mesa, const QString &produto, int grupo = 1, const QString &note = {})
    {
        firebird.run(db.path(),
                     QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, VALOR, TOTAL, STATUS, "
                                    "SEL, CODGRUPO, MEIAPIZZA, DATA, HORA, DETALHEITEM) VALUES (:p1, :p2, 7, 2, :p3, 10, 10, "
                                    "'A', 'S', :p4, 'NAO', :p5, :p6, :p7)"),
                     {id, mesa, produto, grupo, QDate::currentDate(), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                      note.isEmpty() ? QVariant() : QVariant(note)});
    }
    // An order of one pizza for `mesa`, sent to the kitchen.
    void order(int id, int mesa, const QString &produto)
    {
        row(id, mesa, produto);
        ASSERT_EQ(server.sendToKitchen(mesa), QString());
    }

    // The screen open with an order for each of tables `first` to `first + 2`, a tile each.
    void threeOrders(int first)
    {
        openScreen();
        for (int i = 0; i < 3; ++i)
            order(i + 1, first + i, QStringLiteral("PIZZA %1").arg(QChar(u'A' + i)));
        ASSERT_TRUE(waitTiles(3));
    }

    int tileCount() { return browser.evaluate(QStringLiteral("document.querySelectorAll('.tile').length")).toInt(); }
    bool waitTiles(int count)
    {
        return browser.waitFor(QStringLiteral("document.querySelectorAll('.tile').length === %1").arg(count));
    }
    // The tables of the tiles, in the order the page shows them.
    QString tables()
    {
        return browser
            .evaluate(QStringLiteral("Array.from(document.querySelectorAll('.tile .mesa')).map(e => e.textContent).join(',')"))
            .toString();
    }
    QString tileIds()
    {
        return browser.evaluate(QStringLiteral("Array.from(document.querySelectorAll('.tile')).map(e => e.dataset.id).join(',')"))
            .toString();
    }
    QJsonObject status() { return server.answer(QStringLiteral("Server.Status"), {}).result.toObject(); }
    QJsonObject screenStatus() { return status().value(QLatin1String("screens")).toArray().at(0).toObject(); }
    // The status of the printer (or screen) at `path`.
    QJsonObject printerStatus(const QString &path)
    {
        for (const QJsonValue printer : status().value(QLatin1String("printers")).toArray()) {
            if (printer.toObject().value(QLatin1String("path")).toString() == path)
                return printer.toObject();
        }
        return {};
    }

    comanda::test::TestDatabase db;
    comanda::test::FirebirdServer firebird;
    AnsweringPrinter bar{AnsweringPrinter::Transport::Tcp};
    AnsweringPrinter backup{AnsweringPrinter::Transport::Tcp};
    AnsweringPrinter copy{AnsweringPrinter::Transport::Tcp}; // paper beside the screen
    quint16 screensPort = comanda::test::freePort();
    OrderServer server{address(),
                       {{QStringLiteral("screens/port"), screensPort},
                        {QStringLiteral("screens/ack-timeout"), 5000}, // a loaded machine's browser answers late
                        {QStringLiteral("screen-tokens/cozinha"), Token},
                        {QStringLiteral("printing/backup-printers"), Screen + QStringLiteral(" > ") + backup.path()},
                        {QStringLiteral("screens/paper-copies"), Screen + QStringLiteral(" > ") + copy.path()}}};
    comanda::test::HeadlessBrowser browser;
};

// The pizzas of an order reach the screen's page as one tile with every
// text whole; the drinks print on the bar's printer, exactly as they would
// if the kitchen's station printed on paper.
TEST_F(KitchenScreen, AnOrderReachesThePageRoutedAsPaper)
{
    openScreen();
    const QString note = QStringLiteral("Bem passada, sem cebola, sem pimenta e sal; molho à parte. Cliente com alergia!!");
    row(1, 12, QStringLiteral("PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA"), 1, note);
    row(2, 12, QStringLiteral("CERVEJA LATA"), 2);
    ASSERT_EQ(server.sendToKitchen(12), QString());
    ASSERT_TRUE(waitTiles(1));
    const QString tile = browser.evaluate(QStringLiteral("document.querySelector('.tile').innerText")).toString();
    EXPECT_TRUE(tile.contains(QStringLiteral("MESA 12"))) << tile.toStdString();
    EXPECT_TRUE(tile.contains(QStringLiteral("MARIA")));
    EXPECT_TRUE(tile.contains(QStringLiteral("PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA")));
    EXPECT_TRUE(tile.contains(note)) << "the note whole";
    EXPECT_TRUE(tile.contains(QStringLiteral("2× PIZZA GRANDE")) || tile.contains(QStringLiteral("2×PIZZA GRANDE")))
        << "the quantity as a cook counts it";
    EXPECT_FALSE(tile.contains(QStringLiteral("CERVEJA")));
    ASSERT_TRUE(bar.waitForPaper("CERVEJA LATA", 1));
    EXPECT_FALSE(bar.paper().contains("CALABRESA"));
    EXPECT_EQ(firebird.run(db.path(), QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE SEL='S'")).toInt(), 0);
    EXPECT_EQ(screenStatus().value(QLatin1String("openCount")).toInt(), 1);
    EXPECT_EQ(screenStatus().value(QLatin1String("pages")).toInt(), 1);

    // The same order with the kitchen's station on paper prints the same rows there.
    AnsweringPrinter paper{AnsweringPrinter::Transport::Tcp};
    firebird.run(db.path(), QStringLiteral("UPDATE TBTODOCAIXA SET CAMINHO=:p1 WHERE CAMINHO=:p2"), {paper.path(), Screen});
    row(3, 13, QStringLiteral("PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA"), 1, note);
    row(4, 13, QStringLiteral("CERVEJA LATA"), 2);
    ASSERT_EQ(server.sendToKitchen(13), QString());
    ASSERT_TRUE(paper.waitForPaper("CALABRESA", 1));
    EXPECT_FALSE(paper.paper().contains("CERVEJA"));
    EXPECT_EQ(bar.paper().count("CERVEJA LATA"), 2);
    EXPECT_EQ(tileCount(), 1) << "the screen got nothing of the paper's order";
}

// A click bumps a tile; keys 1-9 bump the n-th tile and 0 recalls the last
// bumped, which comes back in its place.
TEST_F(KitchenScreen, BumpByClickAndByKeyAndRecall)
{
    ASSERT_NO_FATAL_FAILURE(threeOrders(21));
    EXPECT_EQ(tables(), QStringLiteral("MESA 21,MESA 22,MESA 23")) << "in arrival order";

    ASSERT_TRUE(browser.click(QStringLiteral(".tile[data-id] .rows")));
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(tables(), QStringLiteral("MESA 22,MESA 23"));

    browser.press(QStringLiteral("2"));
    ASSERT_TRUE(waitTiles(1));
    EXPECT_EQ(tables(), QStringLiteral("MESA 22"));
    browser.press(QStringLiteral("5")); // no fifth tile: nothing happens
    browser.press(QStringLiteral("0"));
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(tables(), QStringLiteral("MESA 22,MESA 23")) << "the last bumped, back in its place";
    browser.press(QStringLiteral("0"));
    ASSERT_TRUE(waitTiles(3));
    EXPECT_EQ(tables(), QStringLiteral("MESA 21,MESA 22,MESA 23"));
    EXPECT_EQ(screenStatus().value(QLatin1String("openCount")).toInt(), 3);
    EXPECT_EQ(screenStatus().value(QLatin1String("recallable")).toInt(), 0);

    // comanda-client status lists the screen, its page and its open tiles.
    const child::ProgramResult listed = child::runProgram(
        QDir(comanda::test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")),
        {QStringLiteral("--config"), server.folder.filePath(QStringLiteral("comanda.ini")), QStringLiteral("status")},
        std::chrono::seconds(30));
    EXPECT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    const QString screens = listed.output.mid(listed.output.indexOf(QStringLiteral("Kitchen screens\n")));
    for (const char *mesa : {"21", "22", "23"})
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("\ncozinha +1 +3 +%1 +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +1\n").arg(QLatin1String(mesa)))
                .match(screens)
                .hasMatch())
            << screens.toStdString();
}

// A cancelled row is struck through on the tile still showing it; the
// all-day panel stops counting it. A row of a bumped tile cancelled arrives
// as a tile of its own. A ticket sent again is marked as a reprint.
TEST_F(KitchenScreen, VoidStrikesTheRowAndReprintIsMarked)
{
    openScreen();
    row(1, 30, QStringLiteral("PIZZA MARGHERITA"));
    row(2, 30, QStringLiteral("PIZZA PORTUGUESA"));
    ASSERT_EQ(server.sendToKitchen(30), QString());
    ASSERT_TRUE(waitTiles(1));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('totals').innerText.includes('PIZZA MARGHERITA')")));

    ASSERT_EQ(server.execute(QStringLiteral("dsDeletaItem"), {1}), QString());
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.querySelector('li.row[data-row=\"1\"]').classList.contains('struck')")));
    EXPECT_TRUE(browser.evaluate(QStringLiteral("document.querySelector('li.row[data-row=\"1\"]').innerText"))
                    .toString()
                    .contains(QStringLiteral("CANCELADO")));
    EXPECT_FALSE(browser.evaluate(QStringLiteral("document.querySelector('li.row[data-row=\"2\"]').classList.contains('struck')"))
                     .toBool());
    EXPECT_EQ(tileCount(), 1) << "struck on the tile, no tile of its own";
    EXPECT_FALSE(browser.evaluate(QStringLiteral("document.getElementById('totals').innerText"))
                     .toString()
                     .contains(QStringLiteral("MARGHERITA")));

    browser.press(QStringLiteral("1"));
    ASSERT_TRUE(waitTiles(0));
    ASSERT_EQ(server.execute(QStringLiteral("dsDeletaItem"), {2}), QString());
    ASSERT_TRUE(waitTiles(1));
    const QString slip = browser.evaluate(QStringLiteral("document.querySelector('.tile').innerText")).toString();
    EXPECT_TRUE(slip.contains(QStringLiteral("CANCELADO"))) << slip.toStdString();
    EXPECT_TRUE(slip.contains(QStringLiteral("PIZZA PORTUGUESA")));
    EXPECT_TRUE(browser.evaluate(QStringLiteral("document.querySelector('li.row[data-row=\"2\"]').classList.contains('struck')"))
                    .toBool());

    order(3, 31, QStringLiteral("PIZZA QUATRO QUEIJOS"));
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('.reprint').length")).toInt(), 0) << "a new order";
    ASSERT_EQ(server.execute(QStringLiteral("dspReimp"), {3}), QString());
    ASSERT_EQ(server.sendToKitchen(31), QString());
    ASSERT_TRUE(waitTiles(3));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.querySelectorAll('.reprint').length === 1")));
    EXPECT_TRUE(browser.evaluate(QStringLiteral("document.querySelector('.reprint').closest('.tile').innerText"))
                    .toString()
                    .contains(QStringLiteral("REIMPRESSÃO")));
}

// With no page open the screen fails as a printer that does not answer:
// the ticket prints on the backup printer, named for the screen, and the
// status shows the screen failing until a page opens again.
TEST_F(KitchenScreen, AClosedScreenSendsItsTicketsToTheBackupPrinter)
{
    row(1, 40, QStringLiteral("PIZZA DE RESERVA"));
    ASSERT_EQ(server.sendToKitchen(40), QString()) << "the backup printed it";
    ASSERT_TRUE(backup.waitForPaper("PIZZA DE RESERVA", 1));
    EXPECT_TRUE(backup.paper().contains("ERA PARA: tela:cozinha"));
    EXPECT_FALSE(copy.paper().contains("PIZZA DE RESERVA")) << "the backup's paper is the only paper";
    EXPECT_EQ(firebird.run(db.path(), QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID=1")).toString(),
              QStringLiteral("N"));
    const QJsonObject printer = printerStatus(Screen);
    EXPECT_EQ(printer.value(QLatin1String("state")).toString(), QStringLiteral("failing"));
    EXPECT_TRUE(printer.value(QLatin1String("lastError")).toString().startsWith(QStringLiteral("Tela cozinha:")));

    // While it fails, the next ticket goes to the backup at once.
    row(2, 41, QStringLiteral("PIZZA SEGUINTE"));
    ASSERT_EQ(server.sendToKitchen(41), QString());
    EXPECT_TRUE(backup.waitForPaper("PIZZA SEGUINTE", 1));

    // A page opens: the server finds the screen back by itself, and the
    // tickets the backup printed are not shown again.
    openScreen();
    const auto back = [&] { return printerStatus(Screen).value(QLatin1String("state")).toString() == QLatin1String("ok"); };
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!back() && !deadline.hasExpired())
        QThread::msleep(200);
    EXPECT_TRUE(back());
    EXPECT_EQ(tileCount(), 0);
    order(3, 42, QStringLiteral("PIZZA NA TELA"));
    EXPECT_TRUE(waitTiles(1));
    EXPECT_FALSE(backup.paper().contains("PIZZA NA TELA"));
    EXPECT_TRUE(copy.waitForPaper("PIZZA NA TELA", 1));
}

// Paper beside the screen: every ticket and slip the screen showed prints
// whole on the copy printer too. A copy printer out of paper does not fail
// the order (the kitchen has it on its screen): the status shows that
// printer failing, and the copy prints, once, when it is back.
TEST_F(KitchenScreen, PaperBesideTheScreenGetsEveryTicketAndSlip)
{
    openScreen();
    const QString note = QStringLiteral("Sem cebola e sem azeitonas; massa fina, bem assada. Telefone 11 98765-4321");
    row(1, 60, QStringLiteral("PIZZA CALABRESA"), 1, note);
    row(2, 60, QStringLiteral("PIZZA DE ATUM"));
    ASSERT_EQ(server.sendToKitchen(60), QString());
    ASSERT_TRUE(waitTiles(1));
    ASSERT_TRUE(copy.waitForPaper("PIZZA CALABRESA", 1));
    EXPECT_TRUE(copy.paper().contains("PIZZA DE ATUM"));
    const QByteArray unwrapped = copy.paper().replace('\n', ' ').simplified();
    EXPECT_TRUE(unwrapped.contains("11 98765-4321")) << "the note's words whole on the copy";
    EXPECT_FALSE(copy.paper().contains("ERA PARA")) << "a copy, not a backup ticket";

    ASSERT_EQ(server.execute(QStringLiteral("dsDeletaItem"), {1}), QString());
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.querySelector('li.row[data-row=\"1\"]').classList.contains('struck')")));
    EXPECT_TRUE(copy.waitForPaper("CANCELADO", 1)) << "the slip on paper too";

    copy.setState(AnsweringPrinter::State::PaperOut);
    row(3, 61, QStringLiteral("PIZZA SEM PAPEL"));
    ASSERT_EQ(server.sendToKitchen(61), QString()) << "the screen has the order";
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(printerStatus(copy.path()).value(QLatin1String("state")).toString(), QStringLiteral("failing"));
    EXPECT_EQ(printerStatus(Screen).value(QLatin1String("state")).toString(), QStringLiteral("ok"));
    EXPECT_FALSE(copy.paper().contains("PIZZA SEM PAPEL"));

    copy.setState(AnsweringPrinter::State::Ready);
    EXPECT_TRUE(copy.waitForPaper("PIZZA SEM PAPEL", 1, std::chrono::seconds(60))) << "sent again once the printer is back";
    order(4, 62, QStringLiteral("PIZZA DEPOIS"));
    EXPECT_TRUE(copy.waitForPaper("PIZZA DEPOIS", 1));
    EXPECT_EQ(copy.paper().count("PIZZA SEM PAPEL"), 1) << "never twice";
    EXPECT_EQ(tileCount(), 3) << "nothing on the screen twice either";
}

// A raw connection to the screens' port from `from` (another loopback
// address than the browser's); -1 when it could not be made. Its local
// port does not keep a server of a test running beside from listening there.
int connectFrom(const char *from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed `fd` (an end or a reset), waiting up to `limit`.
bool closedByServer(int fd, std::chrono::milliseconds limit)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Idle connections and requests never finished cannot lock the kitchen's
// pages out: one address holds at most 16 connections at once (the others
// are closed at once), and a connection that is no page's WebSocket 10 s
// after it came is closed; the page itself stays.
TEST_F(KitchenScreen, IdleConnectionsCannotLockThePagesOut)
{
    openScreen();
    std::vector<int> idle;
    for (int n = 0; n < 200; ++n) {
        const int fd = connectFrom("127.0.0.2", screensPort);
        ASSERT_GE(fd, 0) << n;
        idle.push_back(fd);
        if (n % 2 == 0) { // a request never finished
            ASSERT_GT(::send(fd, "GET /tela/cozinha?t=", 20, MSG_NOSIGNAL), 0);
        }
    }
    const auto closeAll = qScopeGuard([&] {
        for (int fd : idle)
            ::close(fd);
    });
    // The server takes them in turn and closes the ones past the limit at
    // once (well before any of them is 10 s old).
    std::vector<int> held = idle;
    const QDeadlineTimer settling(std::chrono::seconds(8));
    while (held.size() > 16 && !settling.hasExpired()) {
        std::erase_if(held, [](int fd) { return closedByServer(fd, std::chrono::milliseconds(0)); });
        QThread::msleep(50);
    }
    EXPECT_EQ(held.size(), 16u) << "one address holds 16 connections";

    openScreen(); // a reload among them
    order(1, 70, QStringLiteral("PIZZA LIVRE"));
    ASSERT_TRUE(waitTiles(1));

    int stillOpen = 0;
    for (int fd : idle)
        stillOpen += closedByServer(fd, std::chrono::seconds(15)) ? 0 : 1;
    EXPECT_EQ(stillOpen, 0) << "no connection outlives its 10 s without becoming a page";
    order(2, 71, QStringLiteral("PIZZA DEPOIS DO PRAZO"));
    EXPECT_TRUE(waitTiles(2)) << "the page is no idle connection";
}

// The open tiles are the journal's: a reloaded page and a restarted server
// show the same ones, and a tile bumped before the restart can be recalled.
TEST_F(KitchenScreen, AReloadAndARestartShowTheSameOpenTiles)
{
    ASSERT_NO_FATAL_FAILURE(threeOrders(51));
    browser.press(QStringLiteral("2"));
    ASSERT_TRUE(waitTiles(2));
    const QString open = tileIds();

    openScreen(); // a reload
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(tileIds(), open);

    server.process->stop();
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('state').className === 'off'")));
    ASSERT_TRUE(server.process->start()) << server.process->log().toStdString();
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('state').className === 'on'"), std::chrono::seconds(20)));
    ASSERT_TRUE(waitTiles(2));
    EXPECT_EQ(tileIds(), open) << "the page reconnected to the restarted server";
    EXPECT_EQ(tables(), QStringLiteral("MESA 51,MESA 53"));
    browser.press(QStringLiteral("0"));
    ASSERT_TRUE(waitTiles(3));
    EXPECT_EQ(tables(), QStringLiteral("MESA 51,MESA 52,MESA 53"));
}

// A journal that cannot be read when the server starts (shut down by its
// administrator) leaves the screens empty only until it can be: the open
// tiles then come back by themselves to the page already showing.
TEST_F(KitchenScreen, OpenTilesComeBackOnceTheJournalCanBeRead)
{
    ASSERT_NO_FATAL_FAILURE(threeOrders(81));
    const QString open = tileIds();
    server.process->stop();
    const QString journal = firebird.address(QFileInfo(db.path()).dir().filePath(QStringLiteral("comanda-journal.fdb")));
    const auto gfix = [&](const QStringList &what) {
        QProcess tool;
        tool.start(QStringLiteral("gfix"),
                   what
                       + QStringList{QStringLiteral("-user"), firebird.user(), QStringLiteral("-password"), firebird.password(),
                                     journal});
        return tool.waitForFinished(30000) && tool.exitCode() == 0;
    };
    ASSERT_TRUE(gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")}));

    ASSERT_TRUE(server.process->start()) << server.process->log().toStdString();
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('state').className === 'on'"), std::chrono::seconds(20)));
    EXPECT_EQ(tileCount(), 0);
    EXPECT_TRUE(server.process->log().contains("kitchen screens start without their open tiles for now"));

    ASSERT_TRUE(gfix({QStringLiteral("-online"), QStringLiteral("normal")}));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.querySelectorAll('.tile').length === 3"), std::chrono::seconds(40)));
    EXPECT_EQ(tileIds(), open);
    order(4, 84, QStringLiteral("PIZZA NOVA"));
    EXPECT_TRUE(waitTiles(4));
}

// The page and its WebSocket open only with the screen's token: without it,
// or with another, nothing of the screen is served; and a page speaks
// nothing but the screen's messages, no faster than a cook's hands.
TEST_F(KitchenScreen, APageWithoutItsTokenGetsNothing)
{
    openScreen();
    order(1, 60, QStringLiteral("PIZZA SECRETA"));
    ASSERT_TRUE(waitTiles(1));

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(screensPort);
    for (const QString &url : {base + QStringLiteral("/tela/cozinha"), pageUrl(QStringLiteral("wrong-token-0123456789")),
                               base + QStringLiteral("/tela/bar?t=") + Token, base + QStringLiteral("/ws/cozinha")}) {
        const Fetched fetched = fetch(url);
        EXPECT_NE(fetched.status, 200) << url.toStdString();
        EXPECT_FALSE(fetched.body.contains("MESA")) << url.toStdString();
        EXPECT_FALSE(fetched.body.contains("<script")) << url.toStdString();
    }
    EXPECT_EQ(fetch(pageUrl()).status, 200);

    // A WebSocket with a wrong token is closed before it hears anything.
    const auto listen = [&](const QString &url, const QStringList &say) {
        QWebSocket socket;
        QStringList heard;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) { heard << text; });
        QObject::connect(&socket, &QWebSocket::connected, [&] {
            for (const QString &message : say)
                socket.sendTextMessage(message);
        });
        socket.open(QUrl(url));
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        return std::make_pair(heard, socket.state() == QAbstractSocket::ConnectedState);
    };
    const QString ws = QStringLiteral("ws://127.0.0.1:%1/ws/cozinha?t=").arg(screensPort);
    const auto wrong = listen(ws + QStringLiteral("wrong-token-0123456789"), {});
    EXPECT_TRUE(wrong.first.isEmpty());
    EXPECT_FALSE(wrong.second);
    const auto right = listen(ws + Token, {});
    ASSERT_EQ(right.first.size(), 1);
    EXPECT_TRUE(right.first.at(0).contains(QStringLiteral("PIZZA SECRETA")));
    EXPECT_TRUE(right.second);
    // A tablet's method on the screen's socket closes it.
    const auto tablet = listen(ws + Token, {QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.Imprime"})")});
    EXPECT_FALSE(tablet.second);
    // A page that bumps and recalls faster than hands can is closed.
    const auto cook = listen(ws + Token, QStringList(20, QStringLiteral(R"({"type":"recall"})")));
    EXPECT_TRUE(cook.second) << "20 in a second";
    const auto flood = listen(ws + Token, QStringList(200, QStringLiteral(R"({"type":"recall"})")));
    EXPECT_FALSE(flood.second);
    EXPECT_EQ(tileCount(), 1);
}

// A busy screen as a cook sees it: 30 tiles, ages in all three colours (the
// journal's times moved back, then the server restarted), a struck row,
// half-and-half pizzas, extras, removals and long notes. Every text shows
// whole (no element is wider than its box), and the pictures of a
// television and of a 10-inch tablet are written to
// $COMANDA_SCREENSHOTS (build/screenshots by default) to be looked at.
TEST_F(KitchenScreen, ABusyScreenShowsEveryWordWhole)
{
    openScreen();
    firebird.run(db.path(),
                 QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('91', 'BORDA RECHEADA DE CATUPIRY')"));
    firebird.run(db.path(), QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('92', 'CEBOLA')"));
    const QStringList pizzas{QStringLiteral("PIZZA CALABRESA"), QStringLiteral("PIZZA GRANDE DE QUATRO QUEIJOS ESPECIAL"),
                             QStringLiteral("PIZZA MARGHERITA"), QStringLiteral("ESFIHA DE CARNE"),
                             QStringLiteral("PORCAO DE BATATA FRITA COM CHEDDAR E BACON")};
    int id = 0;
    for (int mesa = 1; mesa <= 30; ++mesa) {
        const int first = ++id;
        row(first, mesa, pizzas.at(mesa % pizzas.size()), 1,
            mesa % 4 == 0 ? QStringLiteral("Bem passada, sem pimenta; cliente com alergia a amendoim!! Molho à parte.")
                          : QString());
        if (mesa % 3 == 0) {
            firebird.run(db.path(), QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('I', '91', :p1)"),
                         {first});
            firebird.run(db.path(), QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES ('E', '92', :p1)"),
                         {first});
        }
        if (mesa % 5 == 0) { // a half-and-half pizza
            firebird.run(db.path(), QStringLiteral("UPDATE TBCOMANDA_DETALHE SET MEIAPIZZA='SIM' WHERE ID=:p1"), {first});
            row(++id, mesa, QStringLiteral("PIZZA PORTUGUESA COM OVOS DE CODORNA"));
            firebird.run(db.path(), QStringLiteral("UPDATE TBCOMANDA_DETALHE SET IDPIZZA=:p1 WHERE ID=:p2"), {first, id});
        }
        if (mesa % 2 == 0)
            row(++id, mesa, QStringLiteral("ESFIHA DE QUEIJO"));
        ASSERT_EQ(server.sendToKitchen(mesa), QString()) << mesa;
    }
    ASSERT_TRUE(waitTiles(30));
    ASSERT_EQ(server.execute(QStringLiteral("dsDeletaItem"), {2}), QString()); // table 2's second row
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.querySelectorAll('li.row.struck').length === 1")));

    // Ten tiles 25 minutes old, ten 12 minutes old, ten new.
    server.process->stop();
    const QString journal = QFileInfo(db.path()).dir().filePath(QStringLiteral("comanda-journal.fdb"));
    firebird.run(journal,
                 QStringLiteral("UPDATE SCREEN_TILE SET SHOWN_AT=DATEADD(-25 MINUTE TO SHOWN_AT) WHERE ID IN "
                                "(SELECT FIRST 10 ID FROM SCREEN_TILE ORDER BY ID)"));
    firebird.run(journal,
                 QStringLiteral("UPDATE SCREEN_TILE SET SHOWN_AT=DATEADD(-12 MINUTE TO SHOWN_AT) WHERE ID IN "
                                "(SELECT FIRST 10 SKIP 10 ID FROM SCREEN_TILE ORDER BY ID)"));
    ASSERT_TRUE(server.process->start()) << server.process->log().toStdString();
    ASSERT_TRUE(
        browser.waitFor(QStringLiteral("document.querySelectorAll('.tile.late').length === 10"), std::chrono::seconds(20)));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('.tile.warn').length")).toInt(), 10);
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('.tile.fresh').length")).toInt(), 10);
    EXPECT_EQ(tables().split(QLatin1Char(',')).first(), QStringLiteral("MESA 1")) << "oldest first";

    // Table 30 bumped, then its pizza cancelled: the slip comes as a tile of
    // its own. Table 29's pizza sent again: a reprint.
    const auto firstRow = [&](int mesa) {
        return firebird.run(db.path(), QStringLiteral("SELECT MIN(ID) FROM TBCOMANDA_DETALHE WHERE MESA=:p1"), {mesa}).toInt();
    };
    ASSERT_TRUE(browser.click(QStringLiteral(".tile:last-child .rows")));
    ASSERT_TRUE(waitTiles(29));
    ASSERT_EQ(server.execute(QStringLiteral("dsDeletaItem"), {firstRow(30)}), QString());
    ASSERT_EQ(server.execute(QStringLiteral("dspReimp"), {firstRow(29)}), QString());
    ASSERT_EQ(server.sendToKitchen(29), QString());
    ASSERT_TRUE(waitTiles(31));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('.tile .title').length")).toInt(), 1);
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('.tile .reprint').length")).toInt(), 1);

    const QString folder = qEnvironmentVariable("COMANDA_SCREENSHOTS", QDir::current().filePath(QStringLiteral("screenshots")));
    QDir().mkpath(folder);
    const QList<std::pair<QString, QSize>> screens{{QStringLiteral("tv-1920x1080"), {1920, 1080}},
                                                   {QStringLiteral("tablet-1280x800"), {1280, 800}}};
    for (const auto &[name, size] : screens) {
        browser.command(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                        {{QStringLiteral("width"), size.width()},
                         {QStringLiteral("height"), size.height()},
                         {QStringLiteral("deviceScaleFactor"), 1},
                         {QStringLiteral("mobile"), false}});
        // Nothing is cut: no element of a tile is wider than its box.
        const QString cut = browser
                                .evaluate(QStringLiteral("Array.from(document.querySelectorAll('.tile *')).filter(e => "
                                                         "e.scrollWidth > e.clientWidth + 1).map(e => e.textContent).join('|')"))
                                .toString();
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": " << cut.toStdString();
        QFile picture(QDir(folder).filePath(QStringLiteral("busy-screen-%1.png").arg(name)));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        const QByteArray png = browser.screenshot();
        EXPECT_TRUE(png.startsWith("\x89PNG")) << name.toStdString();
        picture.write(png);
    }
    // The whole page of the tablet, every tile.
    const QJsonObject content =
        browser.command(QStringLiteral("Page.getLayoutMetrics")).value(QLatin1String("cssContentSize")).toObject();
    const QJsonObject whole{{QStringLiteral("x"), 0},
                            {QStringLiteral("y"), 0},
                            {QStringLiteral("width"), content.value(QLatin1String("width"))},
                            {QStringLiteral("height"), content.value(QLatin1String("height"))},
                            {QStringLiteral("scale"), 1}};
    const QJsonObject shot = browser.command(QStringLiteral("Page.captureScreenshot"),
                                             {{QStringLiteral("format"), QStringLiteral("png")},
                                              {QStringLiteral("captureBeyondViewport"), true},
                                              {QStringLiteral("clip"), whole}});
    QFile page(QDir(folder).filePath(QStringLiteral("busy-screen-tablet-whole-page.png")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QByteArray::fromBase64(shot.value(QLatin1String("data")).toString().toLatin1()));
}

} // namespace
