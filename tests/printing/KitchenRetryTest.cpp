// No kitchen ticket silently lost: kitchen runs and table checks on a real
// database, printing on emulated printers that answer as ESC/POS printers
// do (a loopback TCP printer, a serial printer behind a pseudo-terminal).
// Printers that stop before a ticket or drop it before confirming it keep
// its rows pending; the server's retry service prints them once the printer
// is back, with the reprint block where the first attempt may be on paper,
// and never twice when a tablet sends the table again; a backup printer
// takes the tickets and checks of a failing one.

#include "JournalSupport.h"
#include "RpcClient.h"
#include "data/DatabaseConnection.h"
#include "data/Settings.h"
#include "printing/check/CheckPrinting.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/kitchen/KitchenRun.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/PrinterTestSupport.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

using State = AnsweringPrinter::State;
using Transport = AnsweringPrinter::Transport;

const QString ThisPc = QStringLiteral("COZINHA-PC");

// A restaurant with one group, PIZZAS, routed to the stations the tests add.
class KitchenRetry : public testing::Test {
protected:
    KitchenRetry()
    {
        settings.statusTimeout = std::chrono::milliseconds(300);
        settings.confirmTimeout = std::chrono::milliseconds(1500);
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (7, 'MARIA')"));
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE, IMPD) VALUES ('SIM', '0', 'NAO', '00')"));
    }

    void station(const QString &caminho, const char *pccaixa = "NAO")
    {
        db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, "
                               "REDUZIDO, USAGAVETA) VALUES (?, '1', ?, ?, 'PIZZAS', 'ppEscPosEpson', '9600', 'NAO', 'SIM')"),
                {ThisPc, QLatin1String(pccaixa), caminho});
    }
    void row(int id, const char *produto, int mesa = 12)
    {
        db.exec(
            QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, VALOR, "
                           "TOTAL) VALUES (?, ?, 7, 1, ?, 'A', 'S', 1, 10, 10)"),
            {id, mesa, QLatin1String(produto)});
    }
    QString sel(std::initializer_list<int> ids) const
    {
        QString s;
        for (int id : ids)
            s += db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = ?"), {id}).toString();
        return s;
    }
    PrintContext context() { return PrintContext{connection, printer, ThisPc, settings, coordinator, clock}; }
    QString print(int mesa = 12)
    {
        return errorOf([&] { runKitchenOrders(context(), mesa, QDateTime::currentDateTime()); });
    }
    QString retry(const QString &path, int mesa = 12)
    {
        return errorOf([&] { retryKitchenOrders(context(), mesa, path, QDateTime::currentDateTime()); });
    }
    PrinterStatusBoard::PrinterState stateOf(const QString &path) const
    {
        for (const auto &state : coordinator.statusBoard().printers()) {
            if (state.path.compare(path, Qt::CaseInsensitive) == 0)
                return state;
        }
        return {};
    }
    int waiting(const QString &path) const
    {
        const auto tables = stateOf(path).waiting;
        return tables.isEmpty() ? 0 : tables.first().rows;
    }

    comanda::test::TestDatabase db;
    data::DatabaseConnection connection{
        {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()}};
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
    PrintingSettings settings;
    mutable PrintCoordinator coordinator{journalBeside(db)};
};

// Out of paper, cover open or offline before a ticket: the printer gets no
// ticket, the tablet a text naming the printer and the cause, the rows stay
// pending, the board shows the failure and the rows waiting, and the table
// waits in the backlog for the retry.
TEST_F(KitchenRetry, AStoppedPrinterLeavesTheRowsPendingWithAClearText)
{
    const struct {
        Transport transport;
        State state;
        const char *cause;
    } cases[] = {
        {Transport::Tcp, State::PaperOut, "sem papel"},
        {Transport::Serial, State::CoverOpen, "tampa aberta"},
        {Transport::Tcp, State::Offline, "offline"},
        {Transport::Serial, State::PaperOut, "sem papel"},
    };
    // A printer of its own for each case (kept to the end: a pseudo-terminal
    // closed early would give the next one its device path).
    std::vector<std::unique_ptr<AnsweringPrinter>> printers;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cause);
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        AnsweringPrinter &kitchen = *printers.emplace_back(std::make_unique<AnsweringPrinter>(c.transport));
        kitchen.setState(c.state);
        station(kitchen.path());
        row(1, "PIZZA CALABRESA");
        row(2, "PIZZA MARGHERITA");

        const QString expected = QStringLiteral("Impressora %1: %2").arg(kitchen.name(), QLatin1String(c.cause));
        EXPECT_EQ(print(), expected);
        EXPECT_EQ(sel({1, 2}), QStringLiteral("SS"));
        EXPECT_FALSE(kitchen.paper().contains("PIZZA"));
        const PrinterStatusBoard::PrinterState state = stateOf(kitchen.path());
        EXPECT_TRUE(state.failing);
        EXPECT_EQ(state.lastError, expected);
        EXPECT_EQ(waiting(kitchen.path()), 2);
        const auto entries = coordinator.kitchenBacklog().entries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const auto &e) { return e.mesa == QLatin1String("12") && e.path == kitchen.path(); }));
    }
}

// The ticket went out and the connection dropped before the printer
// confirmed it: the rows stay pending. The retry prints them once the
// printer answers, opening with the reprint block, and clears the board.
TEST_F(KitchenRetry, ADroppedConfirmationIsRetriedWithTheReprintBlock)
{
    AnsweringPrinter kitchen(Transport::Tcp);
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");
    kitchen.dropAtNextConfirmation();

    EXPECT_TRUE(print().startsWith(kitchen.name() + QStringLiteral(": ")));
    EXPECT_EQ(sel({1}), QStringLiteral("S"));
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 1); // it did reach the paper
    EXPECT_EQ(kitchen.paper().count(ReprintOnPaper), 0);
    EXPECT_EQ(waiting(kitchen.path()), 1);

    EXPECT_EQ(retry(kitchen.path()), QString());
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
    const QByteArray paper = kitchen.paper();
    EXPECT_EQ(paper.count("PIZZA CALABRESA"), 2);
    EXPECT_EQ(paper.count(ReprintOnPaper), 1);
    const qsizetype second = paper.indexOf(ReprintOnPaper);
    EXPECT_GT(second, paper.indexOf("PIZZA CALABRESA"));
    EXPECT_EQ(paper.mid(second).count("PIZZA CALABRESA"), 1) << "the reprint block opens the second copy";
    EXPECT_FALSE(stateOf(kitchen.path()).failing);
    EXPECT_TRUE(stateOf(kitchen.path()).confirmed);
    EXPECT_EQ(waiting(kitchen.path()), 0);
    EXPECT_TRUE(coordinator.kitchenBacklog().entries().isEmpty());

    // A new order for the table is no reprint.
    row(2, "PIZZA MARGHERITA");
    EXPECT_EQ(print(), QString());
    EXPECT_EQ(kitchen.paper().count(ReprintOnPaper), 1);
}

// A ticket refused before it went out is printed by the retry without the
// reprint block; a retry with nothing pending prints nothing.
TEST_F(KitchenRetry, ARefusedTicketIsRetriedWithoutTheReprintBlockAndOnlyOnce)
{
    AnsweringPrinter kitchen(Transport::Serial);
    kitchen.setState(State::PaperOut);
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");
    EXPECT_FALSE(print().isEmpty());
    EXPECT_FALSE(retry(kitchen.path()).isEmpty()); // still out of paper
    kitchen.setState(State::Ready);
    EXPECT_EQ(retry(kitchen.path()), QString());
    EXPECT_EQ(retry(kitchen.path()), QString());
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 1);
    EXPECT_EQ(kitchen.paper().count(ReprintOnPaper), 0);
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
}

// A retry does not wait for a table another run holds (the retry service
// has other tables to serve): it does nothing and says so; once the table
// is free it prints it.
TEST_F(KitchenRetry, ARetryDoesNotWaitForATableAnotherRunHolds)
{
    AnsweringPrinter kitchen(Transport::Tcp);
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");
    const auto retried = [&] { return retryKitchenOrders(context(), 12, kitchen.path(), QDateTime::currentDateTime()); };
    {
        const std::unique_lock<std::mutex> held = coordinator.kitchenTable(QStringLiteral("12"));
        EXPECT_FALSE(retried());
        EXPECT_EQ(sel({1}), QStringLiteral("S"));
        EXPECT_FALSE(kitchen.paper().contains("PIZZA CALABRESA"));
    }
    EXPECT_TRUE(retried());
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
    EXPECT_EQ(kitchen.paper().count("PIZZA CALABRESA"), 1);
}

// Cases run with and without a backup printer.
struct BackupCase {
    const char *name;
    bool backup;
};
const BackupCase WithAndWithoutBackup[] = {{"without a backup printer", false}, {"with a backup printer", true}};

// A retry of the service waiting on a printer: long confirmation waits, and
// the retry run on a thread with its own connection and driver.
class KitchenRetryWaiting : public KitchenRetry {
protected:
    KitchenRetryWaiting() { settings.confirmTimeout = std::chrono::milliseconds(8000); }

    // Empties the stations, the order rows, the check requests and the
    // backup printers for the next case.
    void startCase()
    {
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        db.exec(QStringLiteral("DELETE FROM TBIMPRIME1"));
        settings.backupPrinters.clear();
    }

    // Runs `action` while a retry of table `mesa` waits on `printer`, which
    // takes the retry's ticket (the one holding `item`) and never confirms
    // it. `returnedFirst`: the action returned while the retry still waited;
    // `retryError` receives the retry's failure. The retry runs on a thread
    // with its own connection and driver.
    void whileARetryWaits(AnsweringPrinter &printer, int mesa, const char *item, const std::function<void()> &action,
                          bool &returnedFirst, QString &retryError)
    {
        printer.setState(State::Ready);
        printer.dropAtNextConfirmation();
        std::atomic<bool> ended{false};
        std::thread retrying([&] {
            data::DatabaseConnection own{
                {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()}};
            RecordingPauseClock ownClock;
            PosPrinter ownPrinter{852, ownClock};
            const PrintContext retryContext{own, ownPrinter, ThisPc, settings, coordinator, ownClock};
            retryError = errorOf([&] { retryKitchenOrders(retryContext, mesa, printer.path(), QDateTime::currentDateTime()); });
            ended = true;
        });
        const bool retrySent = printer.waitForPaper(item, 1);
        printer.setState(State::Silent); // nor does it answer the status asked after the wait
        if (retrySent)
            action();
        returnedFirst = !ended;
        retrying.join();
        printer.setState(State::Ready);
        ASSERT_TRUE(retrySent) << "the retry sent its ticket";
    }
};

// A retry waits on a printer that took its ticket and never confirms it. A
// tablet sending another table for that printer meanwhile is not held
// behind it: it gets the printer's last error at once and its rows wait for
// the retry, or, with a backup printer set, its ticket prints there at
// once (and the retry's ticket follows it there, as a reprint). Without a
// backup, once the printer answers again each table prints on it once.
TEST_F(KitchenRetryWaiting, ASendIsNotHeldBehindARetryWaitingForAConfirmation)
{
    for (const BackupCase &c : WithAndWithoutBackup) {
        SCOPED_TRACE(c.name);
        startCase();
        AnsweringPrinter kitchen(Transport::Serial);
        AnsweringPrinter backup(Transport::Tcp);
        station(kitchen.path());
        row(1, "PIZZA CALABRESA", 12);
        row(2, "PIZZA MARGHERITA", 13);
        kitchen.setState(State::PaperOut);
        const QString paperOut = QStringLiteral("Impressora %1: sem papel").arg(kitchen.name());
        ASSERT_EQ(print(12), paperOut);
        if (c.backup)
            settings.backupPrinters.insert(kitchen.path().toUpper(), backup.path());

        QString sent;
        QString retryError;
        bool retryStillWaiting = false;
        ASSERT_NO_FATAL_FAILURE(whileARetryWaits(
            kitchen, 12, "PIZZA CALABRESA", [&] { sent = print(13); }, retryStillWaiting, retryError));
        EXPECT_TRUE(retryStillWaiting) << "the send returned only after the retry's confirmation wait";
        EXPECT_FALSE(kitchen.paper().contains("PIZZA MARGHERITA")) << "the send did not try the failing printer";
        if (c.backup) {
            EXPECT_EQ(sent, QString());
            EXPECT_EQ(retryError, QString());
            EXPECT_EQ(sel({1, 2}), QStringLiteral("NN"));
            const QByteArray onBackup = backup.paper();
            EXPECT_EQ(onBackup.count("ERA PARA: " + kitchen.path().toLatin1() + "\n"), 2);
            EXPECT_EQ(onBackup.count("PIZZA MARGHERITA"), 1);
            EXPECT_EQ(onBackup.count("PIZZA CALABRESA"), 1);
            EXPECT_EQ(onBackup.count(ReprintOnPaper), 1);
            EXPECT_LT(onBackup.indexOf(ReprintOnPaper), onBackup.indexOf("PIZZA CALABRESA"));
            continue;
        }
        EXPECT_EQ(sent, paperOut);
        EXPECT_EQ(retryError, QStringLiteral("Impressora %1: impressão não confirmada").arg(kitchen.name()));
        EXPECT_EQ(sel({1, 2}), QStringLiteral("SS"));
        EXPECT_EQ(waiting(kitchen.path()), 1);

        // The printer answers again: each table waiting prints once.
        EXPECT_EQ(retry(kitchen.path(), 12), QString());
        EXPECT_EQ(retry(kitchen.path(), 13), QString());
        EXPECT_EQ(retry(kitchen.path(), 13), QString());
        const QByteArray paper = kitchen.paper();
        EXPECT_EQ(paper.count("PIZZA CALABRESA"), 2);
        EXPECT_EQ(paper.count(ReprintOnPaper), 1);
        EXPECT_EQ(paper.count("PIZZA MARGHERITA"), 1);
        EXPECT_EQ(sel({1, 2}), QStringLiteral("NN"));
        EXPECT_FALSE(stateOf(kitchen.path()).failing);
    }
}

// A table check on a cashier's printer known to be failing is not held
// behind a kitchen retry waiting on that printer (a printer both stations
// share): without a backup printer the check gets the printer's last error
// at once and is printed on it once it is free, with one it prints on the
// backup at once.
TEST_F(KitchenRetryWaiting, ACheckIsNotHeldBehindARetryOnItsFailingPrinter)
{
    for (const BackupCase &c : WithAndWithoutBackup) {
        SCOPED_TRACE(c.name);
        startCase();
        AnsweringPrinter shared(Transport::Serial);
        AnsweringPrinter backup(Transport::Tcp);
        station(shared.path());
        station(shared.path(), "SIM");
        row(1, "PIZZA CALABRESA", 12);
        row(2, "PIZZA MARGHERITA", 7);
        shared.setState(State::Offline);
        const QString offline = QStringLiteral("Impressora %1: offline").arg(shared.name());
        ASSERT_EQ(print(12), offline);
        db.exec(QStringLiteral(
            "INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '0')"));
        if (c.backup)
            settings.backupPrinters.insert(shared.path().toUpper(), backup.path());

        QString checked;
        QString retryError;
        bool retryStillWaiting = false;
        ASSERT_NO_FATAL_FAILURE(whileARetryWaits(
            shared, 12, "PIZZA CALABRESA", [&] { checked = errorOf([&] { ImprimeMesa(context(), {}); }); }, retryStillWaiting,
            retryError));
        EXPECT_TRUE(retryStillWaiting) << "the check returned only after the retry's confirmation wait";
        EXPECT_FALSE(shared.paper().contains("CONFERENCIA"));
        const int requests = db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt();
        if (c.backup) {
            EXPECT_EQ(checked, QString());
            EXPECT_EQ(requests, 0);
            EXPECT_TRUE(backup.paper().contains("ERA PARA: " + shared.path().toLatin1() + "\n"));
            EXPECT_TRUE(backup.waitForPaper("CONFERENCIA DA MESA", 1));
            continue;
        }
        EXPECT_EQ(checked, offline);
        EXPECT_EQ(requests, 1);
        // Free again (and answering), the failing printer is tried by the next check.
        EXPECT_EQ(errorOf([&] { ImprimeMesa(context(), {}); }), QString());
        EXPECT_TRUE(shared.waitForPaper("CONFERENCIA DA MESA", 1));
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 0);
    }
}

// A printer that never answers status requests prints as before: the bytes
// handed over count as printed, the board says it did not confirm, and
// the next ticket does not wait for an answer again.
TEST_F(KitchenRetry, APrinterThatNeverAnswersPrintsAsBeforeUnconfirmed)
{
    TcpSink kitchen;
    const QString path = QStringLiteral("TCP:127.0.0.1:%1").arg(kitchen.port());
    station(path);
    row(1, "PIZZA CALABRESA");
    EXPECT_EQ(print(), QString());
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
    EXPECT_FALSE(stateOf(path).confirmed);
    EXPECT_FALSE(stateOf(path).failing);

    row(2, "PIZZA MARGHERITA");
    EXPECT_EQ(print(), QString());
    EXPECT_EQ(sel({2}), QStringLiteral("N"));
    const auto received = kitchen.connections(4);
    ASSERT_EQ(received.size(), 4u); // two tickets, two cuts
    EXPECT_TRUE(received[0].startsWith(escpos::realTimeStatusRequest(1)));
    EXPECT_TRUE(received[0].contains("PIZZA CALABRESA"));
    EXPECT_FALSE(received[2].contains(escpos::realTimeStatusRequest(1))) << "a silent printer is not asked again at once";
    EXPECT_TRUE(received[2].contains("PIZZA MARGHERITA"));
}

// A printer that answers its status but never confirms: the first ticket
// waits for its confirmation once, then its status, fine, counts it printed
// ("sem confirmação"); later tickets ask its status only. Each ticket is on
// paper once, none marked a reprint. Once the printer fails, it is asked
// to confirm again (it may have been restarted with the command).
TEST_F(KitchenRetry, APrinterThatAnswersItsStatusButNeverConfirmsGetsEachTicketOnce)
{
    for (const Transport transport : {Transport::Tcp, Transport::Serial}) {
        SCOPED_TRACE(transport == Transport::Tcp ? "TCP" : "serial");
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        AnsweringPrinter kitchen(transport);
        kitchen.setState(State::NoConfirmation);
        station(kitchen.path());
        for (int id = 1; id <= 3; ++id) {
            row(id, id == 1 ? "PIZZA CALABRESA" : id == 2 ? "PIZZA MARGHERITA" : "PIZZA PORTUGUESA", 10 + id);
            EXPECT_EQ(print(10 + id), QString()) << id;
        }
        EXPECT_EQ(sel({1, 2, 3}), QStringLiteral("NNN"));
        ASSERT_TRUE(kitchen.waitForPaper("PIZZA PORTUGUESA", 1));
        for (const char *pizza : {"PIZZA CALABRESA", "PIZZA MARGHERITA", "PIZZA PORTUGUESA"})
            EXPECT_EQ(kitchen.paper().count(pizza), 1) << pizza;
        EXPECT_FALSE(kitchen.paper().contains(ReprintOnPaper));
        EXPECT_TRUE(stateOf(kitchen.path()).noConfirmation);
        EXPECT_FALSE(stateOf(kitchen.path()).failing);
        EXPECT_EQ(coordinator.answerMode(kitchen.path()), AnswerMode::StatusOnly);

        kitchen.setState(State::Offline);
        row(4, "PIZZA MUSSARELA", 14);
        EXPECT_EQ(print(14), QStringLiteral("Impressora %1: offline").arg(kitchen.name()));
        EXPECT_FALSE(stateOf(kitchen.path()).noConfirmation);
        EXPECT_EQ(coordinator.answerMode(kitchen.path()), AnswerMode::Expect);
    }
}

// A printer whose roll is near its end stays in service: its tickets print
// and are confirmed, and the board shows "papel acabando" until a ticket
// finds a full roll.
TEST_F(KitchenRetry, PaperNearEndIsShownWhilePrintingGoesOn)
{
    AnsweringPrinter kitchen(Transport::Tcp);
    kitchen.setState(State::NearEnd);
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");
    EXPECT_EQ(print(), QString());
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
    EXPECT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 1));
    EXPECT_EQ(kitchen.confirmations(), 1);
    EXPECT_TRUE(stateOf(kitchen.path()).paperNearEnd);
    EXPECT_TRUE(stateOf(kitchen.path()).confirmed);

    kitchen.setState(State::Ready);
    row(2, "PIZZA MARGHERITA", 13);
    EXPECT_EQ(print(13), QString());
    EXPECT_FALSE(stateOf(kitchen.path()).paperNearEnd);
}

// With confirmation off the printers are asked nothing.
TEST_F(KitchenRetry, ConfirmationOffAsksNothing)
{
    settings.confirmPrinting = false;
    AnsweringPrinter kitchen(Transport::Tcp);
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");
    EXPECT_EQ(print(), QString());
    EXPECT_TRUE(kitchen.waitForPaper("PIZZA CALABRESA", 1));
    EXPECT_EQ(kitchen.statusRequests(), 0);
    EXPECT_EQ(kitchen.confirmations(), 0);
}

// A station's printer fails: its ticket prints at once on the backup
// printer the settings name for its path, opened by the lines naming the
// printer it was meant for; the rows are marked, nothing waits.
TEST_F(KitchenRetry, TheBackupPrinterTakesTheTicketOfAFailingStation)
{
    AnsweringPrinter kitchen(Transport::Tcp);
    AnsweringPrinter backup(Transport::Serial);
    kitchen.setState(State::CoverOpen);
    settings.backupPrinters.insert(kitchen.path().toUpper(), backup.path());
    station(kitchen.path());
    row(1, "PIZZA CALABRESA");

    EXPECT_EQ(print(), QString());
    EXPECT_EQ(sel({1}), QStringLiteral("N"));
    const QByteArray paper = backup.paper();
    const QByteArray meantFor = "ERA PARA: " + kitchen.path().toLatin1();
    ASSERT_TRUE(paper.contains("*** IMPRESSORA FORA: IMPRESSO AQUI ***\n" + meantFor + "\n")) << paper.toStdString();
    EXPECT_LT(paper.indexOf(meantFor), paper.indexOf("PIZZA CALABRESA"));
    EXPECT_FALSE(kitchen.paper().contains("PIZZA"));
    EXPECT_TRUE(stateOf(kitchen.path()).failing);
    EXPECT_FALSE(stateOf(backup.path()).failing);
    EXPECT_TRUE(stateOf(backup.path()).confirmed);
    EXPECT_EQ(waiting(kitchen.path()), 0);
    // No table waits; the failing printer is watched until it is back.
    const auto entries = coordinator.kitchenBacklog().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first().isWatch());
    EXPECT_EQ(entries.first().path, kitchen.path());

    // The backup failing too: both failures reach the tablet, the rows wait.
    backup.setState(State::PaperOut);
    row(2, "PIZZA MARGHERITA");
    EXPECT_EQ(
        print(),
        QStringLiteral("Impressora %1: tampa aberta (reserva: Impressora %2: sem papel)").arg(kitchen.name(), backup.name()));
    EXPECT_EQ(sel({2}), QStringLiteral("S"));
    EXPECT_EQ(waiting(kitchen.path()), 1);
}

// The cashier's printer fails: the check prints on its backup printer with
// the same lines, the request is cleared, and no drawer opens there.
TEST_F(KitchenRetry, TheBackupPrinterTakesTheCheckOfAFailingCashierPrinter)
{
    AnsweringPrinter cashier(Transport::Serial);
    AnsweringPrinter backup(Transport::Tcp);
    cashier.setState(State::Offline);
    settings.backupPrinters.insert(cashier.path().toUpper(), backup.path());
    station(cashier.path(), "SIM");
    row(1, "PIZZA CALABRESA", 7);
    db.exec(
        QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '0')"));

    EXPECT_EQ(errorOf([&] { ImprimeMesa(context(), {}); }), QString());
    EXPECT_TRUE(backup.waitForPaper("CONFERENCIA DA MESA", 1));
    const QByteArray paper = backup.paper();
    // The guest's check names the station as the cashier knows it, never a port.
    EXPECT_TRUE(paper.contains("*** IMPRESSORA FORA: IMPRESSO AQUI ***\nERA PARA: CAIXA\n")) << paper.toStdString();
    EXPECT_FALSE(paper.contains(cashier.path().toLatin1())) << paper.toStdString();
    EXPECT_FALSE(paper.contains(QByteArray("\x1bp", 2))) << "no drawer pulse on the backup printer";
    EXPECT_FALSE(cashier.paper().contains("CONFERENCIA"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 0);
    EXPECT_TRUE(stateOf(cashier.path()).failing);

    // Without a backup the check fails with the printer's text and the
    // request stays.
    settings.backupPrinters.clear();
    db.exec(
        QStringLiteral("INSERT INTO TBIMPRIME1 (MESA, PESSOAS, DESCONTO, ADICIONAL, DESCONSIDERA) VALUES ('7', 1, 0, 0, '0')"));
    EXPECT_EQ(errorOf([&] { ImprimeMesa(context(), {}); }), QStringLiteral("Impressora %1: offline").arg(cashier.name()));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1")).toInt(), 1);
}

// A real server printing on one kitchen printer (group PIZZAS), with its
// own retry service.
class KitchenRetryServer : public testing::Test {
protected:
    explicit KitchenRetryServer(Transport transport = Transport::Tcp) : kitchen(transport)
    {
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
        db.exec(
            QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '1', 'NAO', ?, 'PIZZAS', 'ppEscPosEpson', '9600', 'NAO')"),
            {ThisPc, kitchen.path()});
        config.computerName = ThisPc;
        config.clock = &clock;
        config.printing.statusTimeout = std::chrono::milliseconds(300);
        config.printing.confirmTimeout = std::chrono::milliseconds(1500);
    }

    void startServer()
    {
        server = std::make_unique<comanda::test::TestServer>(config);
        ASSERT_TRUE(server->waitPrintingResumed());
    }
    void addRow(int id, int mesa, const QString &produto)
    {
        db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, QTDE, PRODUTO, STATUS, SEL, CODGRUPO) "
                               "VALUES (?, ?, 1, ?, 'A', 'S', 1)"),
                {id, mesa, produto});
    }
    QString selOf(int id) const
    {
        return db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = ?"), {id}).toString();
    }
    // A tablet sends table `mesa` to the kitchen; the error it got ("<no error>").
    QString send(int mesa) const
    {
        return comanda::test::errorOf(*comanda::test::connectClient(server->port()), QStringLiteral("TServerMethods1.AS_Execute"),
                                      QJsonArray{QStringLiteral("dsImprime"), QJsonArray{mesa}});
    }
    // Waits until the printer has been asked its status `count` times.
    bool waitForStatusRequests(int count) const
    {
        for (int i = 0; i < 500 && kitchen.statusRequests() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return kitchen.statusRequests() >= count;
    }

    comanda::test::TestDatabase db;
    AnsweringPrinter kitchen;
    RecordingPauseClock clock;
    server::ModuleConfig config = comanda::test::moduleConfigFor(db.path());
    std::unique_ptr<comanda::test::TestServer> server;
};

// Through a real server: the tablet that sent the order gets the printer's
// error at once; once the printer is back the server prints the table by
// itself, with no tablet involved; a tablet sending the table again at the
// moment the retry falls due never gets it printed twice.
TEST_F(KitchenRetryServer, TheServerPrintsTheTableOnceThePrinterIsBack)
{
    startServer();
    kitchen.setState(State::PaperOut);
    addRow(1, 21, QStringLiteral("PIZZA DE ATUM"));
    EXPECT_EQ(send(21), QStringLiteral("Impressora %1: sem papel").arg(kitchen.name()));
    EXPECT_EQ(selOf(1), QStringLiteral("S"));
    kitchen.setState(State::Ready);
    ASSERT_TRUE(kitchen.waitForPaper("PIZZA DE ATUM", 1)) << "printed by the server alone";
    for (int i = 0; i < 100 && selOf(1) != QLatin1String("N"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(selOf(1), QStringLiteral("N"));

    // The next failure's retry falls due 2 s after it: a tablet sends the
    // table again at that very moment, and again while the retry may run.
    kitchen.setState(State::CoverOpen);
    addRow(2, 21, QStringLiteral("PIZZA DE BROCOLIS"));
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_FALSE(send(21).isEmpty());
    kitchen.setState(State::Ready);
    std::this_thread::sleep_until(failedAt + KitchenBacklog::pauseAfter(0) - std::chrono::milliseconds(50));
    std::thread resend([&] { send(21); });
    send(21);
    resend.join();
    EXPECT_TRUE(kitchen.waitForPaper("PIZZA DE BROCOLIS", 1));
    EXPECT_FALSE(kitchen.waitForPaper("PIZZA DE BROCOLIS", 2, KitchenBacklog::pauseAfter(1) + std::chrono::seconds(2)))
        << "printed twice";
    EXPECT_EQ(selOf(2), QStringLiteral("N"));
    EXPECT_EQ(kitchen.paper().count("PIZZA DE ATUM"), 1);
}

// The same server with a serial kitchen printer, which can take a ticket and
// leave its confirmation unanswered, and a long confirmation wait.
class KitchenRetryServerWaiting : public KitchenRetryServer {
protected:
    KitchenRetryServerWaiting() : KitchenRetryServer(Transport::Serial)
    {
        config.printing.confirmTimeout = std::chrono::milliseconds(12000);
    }
};

// While the server's retry waits for the confirmation of a ticket the
// printer took and never confirms, a second tablet's send for another
// table is answered without waiting for the printer; the printer's status
// after the wait being fine, the retry's ticket counts printed, and each
// table is on paper once.
TEST_F(KitchenRetryServerWaiting, ASendGetsThePrinterErrorWhileTheRetryWaits)
{
    startServer();
    kitchen.setState(State::PaperOut);
    addRow(1, 21, QStringLiteral("PIZZA DE ATUM"));
    addRow(2, 22, QStringLiteral("PIZZA DE ESCAROLA"));
    const QString paperOut = QStringLiteral("Impressora %1: sem papel").arg(kitchen.name());
    ASSERT_EQ(send(21), paperOut);
    kitchen.setState(State::Ready);
    kitchen.dropAtNextConfirmation();

    ASSERT_TRUE(kitchen.waitForPaper("PIZZA DE ATUM", 1)) << "the retry sent table 21";
    const QString sent = send(22);
    EXPECT_TRUE(sent == paperOut || sent == QLatin1String("<no error>")) << sent.toStdString();

    ASSERT_TRUE(kitchen.waitForPaper("PIZZA DE ESCAROLA", 1, std::chrono::seconds(30))) << "printed by the server alone";
    EXPECT_FALSE(kitchen.waitForPaper("PIZZA DE ESCAROLA", 2, KitchenBacklog::pauseAfter(2))) << "printed twice";
    // The serial line left the confirmation unanswered and the status after
    // it was fine: table 21 counts printed, once, unmarked.
    const QByteArray paper = kitchen.paper();
    EXPECT_EQ(paper.count("PIZZA DE ATUM"), 1);
    EXPECT_EQ(paper.count(ReprintOnPaper), 0);
    EXPECT_EQ(selOf(1) + selOf(2), QStringLiteral("NN"));
}

// With a backup printer the tablets' tickets go there while the printer
// fails, and the server asks the failing printer by itself whether it is
// back (an empty document, nothing printed). While that question waits for
// its confirmation a tablet's ticket goes to the backup at once; once the
// printer answers, tickets print on it again.
TEST_F(KitchenRetryServerWaiting, ABackupTakesTheTicketsWhileTheServerWatchesThePrinter)
{
    AnsweringPrinter backup(Transport::Tcp);
    config.printing.backupPrinters.insert(kitchen.path().toUpper(), backup.path());
    startServer();
    kitchen.setState(State::PaperOut);
    addRow(1, 21, QStringLiteral("PIZZA DE ATUM"));
    addRow(2, 22, QStringLiteral("PIZZA DE ESCAROLA"));
    addRow(3, 23, QStringLiteral("PIZZA DE MILHO"));
    ASSERT_EQ(send(21), QStringLiteral("<no error>"));
    ASSERT_TRUE(backup.waitForPaper("PIZZA DE ATUM", 1));
    const int beforeWatch = kitchen.statusRequests();
    kitchen.setState(State::Ready);
    kitchen.dropAtNextConfirmation();

    ASSERT_TRUE(waitForStatusRequests(beforeWatch + 2)) << "the server asked the failing printer";
    kitchen.setState(State::Silent); // nor does it answer the status asked after the confirmation's wait
    const int asked = kitchen.statusRequests();
    EXPECT_EQ(send(22), QStringLiteral("<no error>"));
    EXPECT_EQ(kitchen.statusRequests(), asked) << "the send returned before the server's question was answered";
    EXPECT_EQ(backup.paper().count("PIZZA DE ESCAROLA"), 1);
    EXPECT_EQ(backup.paper().count("ERA PARA: " + kitchen.path().toLatin1() + "\n"), 2);
    EXPECT_EQ(selOf(2), QStringLiteral("N"));
    kitchen.setState(State::Ready);

    // The question goes unconfirmed; the next one is answered.
    const bool onKitchen = [&] {
        for (int i = 0; i < 150; ++i) {
            addRow(100 + i, 23, QStringLiteral("PIZZA DE MILHO"));
            send(23);
            if (kitchen.paper().contains("PIZZA DE MILHO"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }();
    EXPECT_TRUE(onKitchen) << "the printer took tickets again once it answered";
    EXPECT_EQ(kitchen.paper().count("PIZZA DE ATUM") + kitchen.paper().count("PIZZA DE ESCAROLA"), 0);
}

// The settings of printers that answer and of backup printers, as an
// installation writes them, and the values refused.
TEST(PrinterAnswerSettings, AreReadAndCheckedFromTheSettingsFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("comanda.ini"));
    const auto load = [&](const QByteArray &printing) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[printing]\n" + printing + "\n");
        file.close();
        return data::Settings::load(path);
    };

    const data::Settings defaults = load("");
    EXPECT_TRUE(defaults.printing.confirmPrinting);
    EXPECT_EQ(defaults.printing.statusTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(defaults.printing.confirmTimeout, std::chrono::milliseconds(8000));
    EXPECT_TRUE(defaults.printing.backupPrinters.isEmpty());

    const data::Settings set = load("confirm-printing=false\nstatus-timeout=500\nconfirm-timeout=20000\n"
                                    "backup-printers=tcp:10.0.0.9 > TCP:10.0.0.10:9100, /dev/ttyS0>RAW:Caixa");
    EXPECT_FALSE(set.printing.confirmPrinting);
    EXPECT_EQ(set.printing.statusTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(set.printing.confirmTimeout, std::chrono::milliseconds(20000));
    EXPECT_EQ(set.printing.backupPrinters.size(), 2);
    EXPECT_EQ(set.printing.backupPrinters.value(QStringLiteral("TCP:10.0.0.9")), QStringLiteral("TCP:10.0.0.10:9100"));
    EXPECT_EQ(set.printing.backupPrinters.value(QStringLiteral("/DEV/TTYS0")), QStringLiteral("RAW:Caixa"));

    const struct {
        const char *line;
        const char *error;
    } refused[] = {
        {"confirm-printing=sim", "Setting printing/confirm-printing must be true or false"},
        {"status-timeout=50", "Setting printing/status-timeout must be a number of milliseconds from 100 to 10000"},
        {"confirm-timeout=1s", "Setting printing/confirm-timeout must be a number of milliseconds from 1000 to 60000"},
        {"backup-printers=TCP:10.0.0.9",
         "Setting printing/backup-printers must list printer paths as PATH > BACKUP, separated by commas"},
        {"backup-printers=COM1 > ",
         "Setting printing/backup-printers must list printer paths as PATH > BACKUP, separated by commas"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(errorOf([&] { load(c.line); }), QLatin1String(c.error));
    }
}

} // namespace
