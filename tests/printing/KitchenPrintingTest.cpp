// Kitchen print runs against a real database, printing on real file ports
// and TCP printers: golden tickets byte for byte, marking, failures and
// runs of several tablets through a real server.

#include "JournalSupport.h"
#include "RpcClient.h"
#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "printing/PrinterTestSupport.h"
#include "printing/driver/PosPrinter.h"
#include "printing/kitchen/KitchenRun.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using namespace comanda::printing;
using namespace comanda::printing::test;

namespace {

const QString Epson = QStringLiteral("ppEscPosEpson");
const QString Texto = QStringLiteral("ppTexto");
const QString ThisPc = QStringLiteral("COZINHA-PC");

// ESC/POS bytes of the tickets.
const QByteArray Init = QByteArray::fromHex("1b32 1b7412");
const QByteArray FullCut = QByteArray::fromHex("1d5600");
const QByteArray AlignLeft = QByteArray::fromHex("1b6100");
const QByteArray AlignCenter = QByteArray::fromHex("1b6101");
QByteArray font(int n)
{
    return QByteArray("\x1b!", 2) + char(n);
}
const QByteArray Normal = font(0), Bold = font(0x08), Wide = font(0x20), WideBold = font(0x28);

QByteArray run(int count, char c)
{
    return QByteArray(count, c);
}

// Lines of plain text as a plain-text printer receives them.
QByteArray plain(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + "\r\n";
    return out;
}

// Bytes shown as text with every other byte as <hex>, so a failing golden
// ticket shows where it differs.
std::string visible(const QByteArray &bytes)
{
    std::string out;
    for (const char c : bytes) {
        if ((c >= 32 && c < 127) || c == '\n')
            out += c;
        else
            out += "<" + QByteArray(1, c).toHex().toStdString() + ">";
    }
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A restaurant with groups, products for extras, a waiter and the printing
// parameters; the tests add stations and order rows.
class KitchenPrinting : public testing::Test {
protected:
    KitchenPrinting()
    {
        // These tests are about what the tickets hold, printed on sinks that
        // never answer: the printers are asked nothing, so their bytes are the
        // tickets' alone (asking printers is KitchenRetryTest's).
        settings.confirmPrinting = false;
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (3, 'PRATOS')"));
        db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (7, 'MARIA')"));
        db.exec(QStringLiteral("INSERT INTO TBEMPRESA (RAZAO) VALUES ('CANTINA DA SERRA')"));
        for (const char *p : {"BORDA CATUPIRY", "BACON", "AZEITONA", "CEBOLA"})
            db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES (?, ?)"),
                    {QString::fromLatin1(p).left(14), QLatin1String(p)});
    }

    void parameters(const QVariant &divgrupo, const QVariant &salto, const QVariant &corte)
    {
        db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES (?, ?, ?)"), {divgrupo, salto, corte});
    }

    void station(const QString &caminho, const QString &grupo, const QString &gaveta = Epson,
                 const QString &reduzido = QStringLiteral("NAO"), const QString &velocidade = QStringLiteral("9600"),
                 const QString &computador = ThisPc)
    {
        db.exec(
            QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '1', 'NAO', ?, ?, ?, ?, ?)"),
            {computador, caminho, grupo, gaveta, velocidade, reduzido});
    }

    struct Row {
        int id;
        int mesa = 12;
        int grupo = 1;
        const char *produto = "PIZZA CALABRESA";
        double qtde = 1;
        const char *detalhe = nullptr;
        const char *meiaPizza = nullptr;
        int idPizza = 0;
        const char *sel = "S";
    };
    int row(const Row &r)
    {
        db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, "
                               "DETALHEITEM, MEIAPIZZA, IDPIZZA) VALUES (?, ?, 7, ?, ?, 'A', ?, ?, ?, ?, ?)"),
                {r.id, r.mesa, r.qtde, QLatin1String(r.produto), QLatin1String(r.sel), r.grupo,
                 r.detalhe ? QVariant(QLatin1String(r.detalhe)) : QVariant(QMetaType(QMetaType::QString)),
                 r.meiaPizza ? QVariant(QLatin1String(r.meiaPizza)) : QVariant(QMetaType(QMetaType::QString)),
                 r.idPizza ? QVariant(r.idPizza) : QVariant(QMetaType(QMetaType::Int))});
        return r.id;
    }
    void addition(int item, const char *tipo, const char *produto)
    {
        db.exec(QStringLiteral("INSERT INTO TBADICIONAIS (TIPO, CODIGO, IDITEM) VALUES (?, ?, ?)"),
                {QLatin1String(tipo), QString::fromLatin1(produto).left(14), item});
    }
    QString sel(int id) const
    {
        return db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE ID = ?"), {id}).toString();
    }
    QString selOf(std::initializer_list<int> ids) const
    {
        QString s;
        for (int id : ids)
            s += sel(id);
        return s;
    }

    QString file(const char *name) const { return db.directory() + QLatin1Char('/') + QLatin1String(name); }
    static QString tcp(const TcpSink &sink) { return QStringLiteral("TCP:127.0.0.1:%1").arg(sink.port()); }

    void print(std::optional<int> mesa = 12)
    {
        data::DatabaseConnection connection(
            {db.path(), comanda::test::TestDatabase::user(), comanda::test::TestDatabase::password()});
        runKitchenOrders(PrintContext{connection, printer, ThisPc, settings, coordinator, clock}, mesa, when, &statements);
    }
    QString printError(std::optional<int> mesa = 12)
    {
        return errorOf([&] { print(mesa); });
    }
    int cuts() const { return static_cast<int>(std::count(clock.pauses().begin(), clock.pauses().end(), PosPrinter::CutPause)); }
    // Routed mode: a pizza and a lasagne on two stations (PIZZAS, PRATOS)
    // that share one network printer, printed.
    void printTwoGroupsOnOnePrinter(const TcpSink &kitchen, const char *salto, const char *corte)
    {
        parameters("SIM", QLatin1String(salto), QLatin1String(corte));
        station(tcp(kitchen), "PIZZAS");
        station(tcp(kitchen), "PRATOS");
        row({.id = 1});
        row({.id = 2, .grupo = 3, .produto = "LASANHA"});
        print();
    }
    // The groups of two stations on one printer path in the order the
    // station statement returns them (the order of equal paths is the
    // database's, and it depends on the columns selected: the run's
    // statement itself is asked).
    std::pair<QByteArray, QByteArray> groupsInPathOrder() const
    {
        const auto rows = db.rows(QStringLiteral("SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='NAO' AND "
                                                 "COMPUTADOR=? ORDER BY CAMINHO"),
                                  {ThisPc});
        constexpr int Grupo = 4; // COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, ...
        return {rows.at(0).at(Grupo).toString().toLatin1(), rows.at(1).at(Grupo).toString().toLatin1()};
    }
    // The item columns of the one row of group PIZZAS or PRATOS in these tests.
    static QByteArray columnsOf(const QByteArray &group)
    {
        return group == "PIZZAS" ? "1,000 PIZZA CALABRESA" + run(26, ' ') : "1,000 LASANHA" + run(34, ' ');
    }

    comanda::test::TestDatabase db;
    RecordingPauseClock clock;
    PosPrinter printer{852, clock};
    PrintingSettings settings;
    PrintCoordinator coordinator{journalBeside(db)};
    QDateTime when{QDate(2026, 3, 5), QTime(19, 7, 45)};
    QList<ExecutedStatement> statements;
};

// The routed header of the normal layout in ESC/POS, as the tickets below
// start (the title centred by "</ce>", the table's "<ce>" without a closing
// tag removed).
QByteArray routedNormalHeader(const QByteArray &group)
{
    return Normal + AlignCenter + Wide + WideBold + "ORDEM PARA COZINHA" + Bold + Normal + "\n" //
        + Normal + Wide + WideBold + "MESA: 12" + Bold + Normal + "\n" //
        + "DATA: 05/03/26 - 19:07:45\n" //
        + "GARCOM: MARIA\n" //
        + Wide + WideBold + "GRUPO: " + group + Bold + Normal + "\n" //
        + run(47, '-') + "\n" //
        + "******************* PRODUTOS ******************\n" //
        + "QTDE       DESCRICAO DO PRODUTO                \n";
}

QByteArray normalItem(const QByteArray &columns)
{
    return run(47, '-') + "\n" + Wide + AlignLeft + columns + Normal + "\n";
}

} // namespace

TEST_F(KitchenPrinting, RoutedNormalTicketWithACutAfterIt)
{
    parameters("SIM", "1", "NAO");
    station(file("cozinha.txt"), "PIZZAS");
    const int pizza = row({.id = 1, .qtde = 2, .detalhe = "SEM CEBOLA"});
    addition(pizza, "I", "BORDA CATUPIRY");
    addition(pizza, "E", "AZEITONA");
    row({.id = 2, .grupo = 2, .produto = "SUCO"}); // BEBIDAS: no station of this computer

    print();

    EXPECT_EQ(readFile(file("cozinha.txt")),
              Init + routedNormalHeader("PIZZAS") + normalItem("2,000 PIZZA CALABRESA" + run(26, ' ')) + "SEM CEBOLA\n"
                  + run(47, '-') + "\n" + Bold + "               *** ADICIONAR ***" + Normal + "\n" + "BORDA CATUPIRY\n" + Bold
                  + "                *** RETIRAR ***" + Normal + "\n" + "AZEITONA\n" + "\n" //
                  + Normal + AlignLeft + run(47, '=') + "\n" + run(47, ' ') + "\n" + run(47, ' ') + "\n" //
                  + Init + FullCut);
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NS"));
    EXPECT_EQ(cuts(), 1);
}

// A quantity the sales system stored that is far larger than a tablet may
// send prints from its value as it stands: it never blocks the table's
// other rows.
TEST_F(KitchenPrinting, AnOddButValidStoredQuantityPrintsAndBlocksNothing)
{
    parameters("SIM", "1", "NAO");
    station(file("cozinha.txt"), "PIZZAS");
    row({.id = 1, .qtde = 1.7976931348623157e308});
    row({.id = 2, .produto = "PIZZA MUSSARELA", .qtde = 0.5});

    ASSERT_EQ(printError(), QString());
    const QByteArray ticket = readFile(file("cozinha.txt"));
    EXPECT_TRUE(ticket.contains("17976931348623157")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("0,500 PIZZA MUSSARELA")) << ticket.toStdString();
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NN"));
}

// A waiter's note closing a centred block on the second of three pizzas:
// it prints as written, and the header, the waiter, the group and every
// pizza stay on the ticket.
TEST_F(KitchenPrinting, ANoteWithACentringTagPrintsAsWrittenAndLosesNoLine)
{
    parameters("SIM", "0", "NAO");
    station(file("cozinha.txt"), "PIZZAS");
    row({.id = 1});
    row({.id = 2, .produto = "PIZZA MARGUERITA", .detalhe = "sem azeitona </ce>"});
    row({.id = 3, .produto = "PIZZA PORTUGUESA"});

    print();

    EXPECT_EQ(visible(readFile(file("cozinha.txt"))),
              visible(Init + routedNormalHeader("PIZZAS") + normalItem("1,000 PIZZA CALABRESA" + run(26, ' '))
                      + normalItem("1,000 PIZZA MARGUERITA" + run(25, ' ')) + "sem azeitona </ce>\n" + run(47, '-') + "\n"
                      + normalItem("1,000 PIZZA PORTUGUESA" + run(25, ' ')) //
                      + Normal + AlignLeft + run(47, '=') + "\n" + run(47, ' ') + "\n" + Init + FullCut));
    EXPECT_EQ(selOf({1, 2, 3}), QStringLiteral("NNN"));
}

// Tags and printer commands typed into every free text of an order: a
// product holding the drawer pulse (ESC p 0 25 25), a note holding a cut
// (GS V 0) and "<e>", an extra "<ce>...", a waiter's name with a line break.
// They print as written, control characters as spaces; only the ticket's
// own cut reaches the printer. With tags in free text allowed, the tags
// work again, and control characters still print as spaces.
TEST_F(KitchenPrinting, TagsAndPrinterCommandsInFreeTextPrintAsText)
{
    db.exec(QStringLiteral("UPDATE TBVENDEDORES SET NOME = ? WHERE ID = 7"), {QStringLiteral("MARIA\r\nGARCOM: JOAO")});
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('<ce>BACON', '<ce>BACON')"));
    parameters("SIM", "0", "NAO");
    station(file("cozinha.txt"), "PIZZAS");
    const struct {
        const char *name;
        bool tagsInFreeText;
        QByteArray product; // the product as printed
        QByteArray note; // the note's line as printed
    } cases[] = {
        {"as text", false, "PIZZA <c> p0  ", "<e>GS V0 fim"},
        // "<c>" adds condensed print to the item line's expanded print and
        // outlasts its "</e>"; the note's "<e>" adds expanded again.
        {"tags allowed", true, "PIZZA " + font(0x21) + " p0  ", font(0x21) + "GS V0 fim"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        printer.setTagsInFreeText(c.tagsInFreeText);
        db.exec(QStringLiteral("DELETE FROM TBADICIONAIS"));
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        const int pizza = row({.id = 1, .produto = "PIZZA <c>\x1bp0\x19\x19", .detalhe = "<e>GS\x1dV0 fim"});
        addition(pizza, "I", "<ce>BACON");

        print();

        const QByteArray ticket = readFile(file("cozinha.txt"));
        EXPECT_FALSE(ticket.contains("\x1bp")) << visible(ticket);
        EXPECT_EQ(ticket.count("\x1dV"), 1) << visible(ticket);
        EXPECT_TRUE(ticket.endsWith(Init + FullCut));
        EXPECT_TRUE(ticket.contains("GARCOM: MARIA  GARCOM: JOAO\n")) << visible(ticket);
        EXPECT_TRUE(ticket.contains(Wide + AlignLeft + "1,000 " + c.product)) << visible(ticket);
        EXPECT_TRUE(ticket.contains("\n" + c.note + "\n")) << visible(ticket);
        EXPECT_EQ(ticket.contains("<c>"), !c.tagsInFreeText);
        if (!c.tagsInFreeText) {
            EXPECT_EQ(visible(ticket),
                      visible(Init + routedNormalHeader("PIZZAS").replace("GARCOM: MARIA", "GARCOM: MARIA  GARCOM: JOAO")
                              + normalItem("1,000 " + c.product + run(27, ' ')) + c.note + "\n" + run(47, '-') + "\n" + Bold
                              + "               *** ADICIONAR ***" + Normal + "\n" + "<ce>BACON\n" + "\n" //
                              + Normal + AlignLeft + run(47, '=') + "\n" + run(47, ' ') + "\n" + Init + FullCut));
        }
    }
}

// A plain-text station has our tags removed from its lines; tags typed in
// free text are not ours and print as written.
TEST_F(KitchenPrinting, PlainTextStationsLoseOurTagsButNotThoseTypedInFreeText)
{
    parameters("NAO", "0", "NAO");
    station(file("cozinha.txt"), "PIZZAS", Texto);
    row({.id = 1, .produto = "PIZZA <n>X</n>", .detalhe = "<ce>nota</ce>"});

    print();

    const QByteArray ticket = readFile(file("cozinha.txt"));
    EXPECT_TRUE(ticket.contains("\r\nORDEM PARA COZINHA\r\n")) << ticket.constData();
    EXPECT_TRUE(ticket.contains("\r\n1,000 PIZZA <n>X</n>" + run(27, ' ') + "\r\n")) << ticket.constData();
    EXPECT_TRUE(ticket.contains("\r\n<ce>nota</ce>\r\n")) << ticket.constData();
}

// SALTO1 is a row the tablets may change: a feed count out of range is
// logged once per run and printed within 0 to 50 lines.
TEST_F(KitchenPrinting, FeedCountsOutOfRangeAreLoggedAndKeptWithinBounds)
{
    const struct {
        const char *salto;
        int feeds;
        bool logged;
    } cases[] = {{"2147483647", 50, true}, {"51", 50, true}, {"50", 50, false}, {"-3", 0, true}, {"0", 0, false}};
    station(file("cozinha.txt"), "PIZZAS");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.salto);
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        parameters("SIM", QLatin1String(c.salto), "NAO");
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        row({.id = 1});
        comanda::test::LogCapture log;

        print();

        const QByteArray ticket = readFile(file("cozinha.txt"));
        const QByteArray trailer = Normal + AlignLeft + run(47, '=') + "\n";
        ASSERT_TRUE(ticket.contains(trailer));
        const QByteArray feeds = ticket.mid(ticket.indexOf(trailer) + trailer.size());
        EXPECT_EQ(feeds.count(run(47, ' ') + "\n"), 1 + c.feeds);
        EXPECT_EQ(log.containing(QStringLiteral("SALTO1 = %1 is out of range").arg(QLatin1String(c.salto))).size(),
                  c.logged ? 1 : 0);
    }
}

TEST_F(KitchenPrinting, RoutedReducedPlainTextEndsWithTheCutLineOnlyOnPlainText)
{
    parameters("SIM", "", "NAO"); // SALTO1 empty: no feed lines
    station(file("bar.txt"), "BEBIDAS", Texto, "SIM");
    station(file("cozinha.txt"), "PIZZAS", Epson, "SIM");
    row({.id = 1, .grupo = 2, .produto = "SUCO DE LARANJA", .detalhe = "SEM GELO"});
    row({.id = 2});

    print();

    const QByteArray dashes = run(38, '-'), blank = run(38, ' ');
    EXPECT_EQ(readFile(file("bar.txt")),
              plain({"ORDEM PARA COZINHA", "MESA: 12", "DATA: 05/03/26 - 19:07:45", "GARCOM: MARIA", "GRUPO: BEBIDAS", dashes,
                     "*************** PRODUTOS *************", "QTDE  DESCRICAO DO PRODUTO", dashes,
                     "1,000 SUCO DE LARANJA" + run(17, ' '), blank, "SEM GELO", dashes, run(38, '='), blank, "\x1bm"}));
    const QByteArray pizzas = readFile(file("cozinha.txt"));
    EXPECT_TRUE(pizzas.contains(Bold + AlignLeft + "1,000 PIZZA CALABRESA" + run(17, ' ') + "\n" + blank + "\n"));
    EXPECT_TRUE(pizzas.endsWith(Normal + run(38, '=') + "\n" + blank + "\n" + Init + FullCut)) << pizzas.toHex(' ').toStdString();
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NN"));
    EXPECT_EQ(cuts(), 2); // the plain-text cut sends nothing but still pauses
}

TEST_F(KitchenPrinting, SimCutModeSharesOneHeaderAndOneFinalCutPerPrinter)
{
    TcpSink kitchen;
    printTwoGroupsOnOnePrinter(kitchen, "2", "SIM");

    const auto received = kitchen.connections(5);
    ASSERT_EQ(received.size(), 5u);
    const auto [first, second] = groupsInPathOrder();
    const QByteArray trailer = Normal + AlignLeft + run(47, '=') + "\n";
    EXPECT_EQ(visible(received[0]), visible(Init + routedNormalHeader(first) + normalItem(columnsOf(first)) + trailer));
    EXPECT_EQ(visible(received[1]),
              visible(Init + Normal + AlignLeft + run(47, '-') + "\n" + Wide + WideBold + "GRUPO: " + second + Wide + Normal
                      + "\n" + Normal + AlignLeft + run(47, '-') + "\n" + normalItem(columnsOf(second)) + trailer));
    EXPECT_EQ(visible(received[2]), visible(Init + " \n"));
    EXPECT_EQ(visible(received[3]), visible(Init + " \n"));
    EXPECT_EQ(visible(received[4]), visible(Init + FullCut));
    EXPECT_EQ(kitchen.connections(6, std::chrono::milliseconds(300)).size(), 5u);
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NN"));
}

// A run that fails after a printer path printed in the "SIM" cut mode feeds
// and cuts that path before the error goes back, so the next ticket does not
// print onto the uncut strip. Two stations on one printer, the second
// failing: its group does not exist, or its printer setup fails.
TEST_F(KitchenPrinting, SimCutModeCutsThePrintedPathWhenALaterStationFails)
{
    const struct {
        const char *name;
        const char *failingGroup; // nullptr: the group of the other row, PIZZAS or PRATOS
        const char *velocidade; // of the failing station
        const char *error;
    } cases[] = {
        {"a group that does not exist", "SOBREMESAS", "9600", "Operation aborted"},
        {"a printer setup that fails", nullptr, "96OO", "'96OO' is not a valid integer value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"TBPARAMETROS", "TBCOMANDA_DETALHE"})
            db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        forgetTickets(coordinator.journal());
        TcpSink kitchen;
        parameters("SIM", "1", "SIM");
        // The order of stations on one path is the database's; the station
        // that prints must come first, so its group is chosen to that end.
        QByteArray printing;
        for (const char *group : {"PIZZAS", "PRATOS"}) {
            db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
            const char *failing = c.failingGroup ? c.failingGroup : group == QByteArray("PIZZAS") ? "PRATOS" : "PIZZAS";
            station(tcp(kitchen), QLatin1String(group));
            station(tcp(kitchen), QLatin1String(failing), Epson, "NAO", QLatin1String(c.velocidade));
            printing = group;
            if (groupsInPathOrder().first == printing)
                break;
        }
        ASSERT_EQ(groupsInPathOrder().first, printing);
        row({.id = 1});
        row({.id = 2, .grupo = 3, .produto = "LASANHA"});

        EXPECT_EQ(printError(), QLatin1String(c.error));

        const auto received = kitchen.connections(3);
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(visible(received[0]),
                  visible(Init + routedNormalHeader(printing) + normalItem(columnsOf(printing)) + Normal + AlignLeft
                          + run(47, '=') + "\n"));
        EXPECT_EQ(visible(received[1]), visible(Init + " \n"));
        EXPECT_EQ(visible(received[2]), visible(Init + FullCut));
        EXPECT_EQ(kitchen.connections(4, std::chrono::milliseconds(300)).size(), 3u);
        EXPECT_EQ(selOf({1, 2}), printing == "PIZZAS" ? QStringLiteral("NS") : QStringLiteral("SN"));
    }
}

TEST_F(KitchenPrinting, NaoCutModePrintsEveryGroupAsAFullTicketWithItsCut)
{
    TcpSink kitchen;
    printTwoGroupsOnOnePrinter(kitchen, "0", "NAO");

    const auto received = kitchen.connections(4);
    ASSERT_EQ(received.size(), 4u);
    const auto [first, second] = groupsInPathOrder();
    const QByteArray trailer = Normal + AlignLeft + run(47, '=') + "\n" + run(47, ' ') + "\n";
    EXPECT_EQ(visible(received[0]), visible(Init + routedNormalHeader(first) + normalItem(columnsOf(first)) + trailer));
    EXPECT_EQ(visible(received[1]), visible(Init + FullCut));
    EXPECT_EQ(visible(received[2]), visible(Init + routedNormalHeader(second) + normalItem(columnsOf(second)) + trailer));
    EXPECT_EQ(visible(received[3]), visible(Init + FullCut));
}

TEST_F(KitchenPrinting, RoutedReducedInSimCutModeKeepsItsBlankLinesAndGetsTheFinalCut)
{
    TcpSink bar;
    parameters("SIM", "1", "SIM");
    station(tcp(bar), "PIZZAS", Epson, "SIM");
    row({.id = 1});

    print();

    const auto received = bar.connections(3);
    ASSERT_EQ(received.size(), 3u);
    const QByteArray blank = run(38, ' ') + "\n";
    EXPECT_EQ(visible(received[0]),
              visible(Init + Normal + Wide + WideBold + "ORDEM PARA COZINHA" + Bold + Normal + "\n" //
                      + Normal + Wide + WideBold + "MESA: 12" + Bold + Normal + "\n" //
                      + "DATA: 05/03/26 - 19:07:45\nGARCOM: MARIA\n" //
                      + Wide + WideBold + "GRUPO: PIZZAS" + Wide + Normal + "\n" //
                      + run(38, '-') + "\n*************** PRODUTOS *************\nQTDE  DESCRICAO DO PRODUTO\n" + run(38, '-')
                      + "\n" + Bold + AlignLeft + "1,000 PIZZA CALABRESA" + run(17, ' ') + "\n" + blank + Normal + run(38, '=')
                      + "\n" + blank + blank));
    EXPECT_EQ(visible(received[1]), visible(Init + " \n"));
    EXPECT_EQ(visible(received[2]), visible(Init + FullCut));
}

TEST_F(KitchenPrinting, SimCutFollowsTheLastGroupOfAPathDespiteSecondHalvesAndOtherComputers)
{
    TcpSink kitchen;
    parameters("SIM", "0", "SIM");
    station(tcp(kitchen), "PIZZAS", Texto);
    station(tcp(kitchen), "PRATOS", Texto, "NAO", "9600", QStringLiteral("OUTRO-PC")); // another computer's group
    row({.id = 1, .meiaPizza = "SIM"});
    row({.id = 2, .produto = "PIZZA ATUM", .idPizza = 1});
    row({.id = 3, .grupo = 3, .produto = "LASANHA"});

    print();

    EXPECT_EQ(kitchen.connections(1).size(), 1u);
    EXPECT_EQ(cuts(), 1);
    EXPECT_EQ(selOf({1, 2, 3}), QStringLiteral("NNS"));
}

TEST_F(KitchenPrinting, SingleTicketWithNothingPendingStillPrintsHeaderAndTrailer)
{
    struct Case {
        const char *name;
        const char *reduzido;
        const char *salto;
        QByteArray expected;
    };
    const QByteArray title = WideBold + "ORDEM PARA COZINHA" + Bold + Normal + "\n";
    const QByteArray table = Normal + Wide + WideBold + "MESA: 12" + Bold + Normal + "\n";
    const Case cases[] = {
        {"normal, SALTO 3", "NAO", "3",
         run(47, '-') + "\n" + Normal + AlignCenter + Bold + "CANTINA DA SERRA" + Normal + "\n" + Normal + run(47, '-') + "\n"
             + Normal + AlignCenter + Wide + title + table + run(47, '-') + "\n" + "DATA: 05/03/26 - 19:07:45\nGARCOM: \n"
             + run(47, '-') + "\n******************* PRODUTOS ******************\nQTDE  DESCRICAO DO PRODUTO\n" + run(47, '-')
             + "\n" + Normal + run(47, '=') + "\n" + run(47, ' ') + "\n" + run(47, ' ') + "\n" + run(47, ' ') + "\n"
             + run(47, ' ') + "\n"},
        {"reduced, SALTO empty", "SIM", "",
         run(38, '-') + "\n" + Normal + AlignCenter + Bold + "CANTINA DA SERRA" + Normal + "\n" + Normal + run(38, '-') + "\n"
             + Normal + AlignCenter + Wide + title + table + "DATA: 05/03/26 - 19:07:45\nGARCOM: \n" + run(38, '-')
             + "\n*************** PRODUTOS *************\nQTDE  DESCRICAO DO PRODUTO           \n" + run(38, '-') + "\n" + Normal
             + run(34, '=') + "\n" + run(38, ' ') + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        parameters("NAO", c.salto, "NAO");
        station(file("pedido.txt"), QString(), Epson, QLatin1String(c.reduzido));
        print();
        EXPECT_EQ(visible(readFile(file("pedido.txt"))), visible(Init + c.expected));
    }
    EXPECT_EQ(cuts(), 0); // the single ticket is never cut
}

TEST_F(KitchenPrinting, SingleTicketOnPlainTextLosesItsTagsAndPizzaHalvesFollowTheirFirstHalf)
{
    parameters(QVariant(), "1", "SIM"); // no DIVGRUPO: single ticket; "SIM": 38-space feed lines
    station(file("pedido.txt"), QString(), Texto, "NAO");
    row({.id = 1, .produto = "PIZZA CALABRESA", .meiaPizza = "SIM"});
    row({.id = 2, .produto = "PORTUGUESA", .detalhe = "BEM ASSADA", .idPizza = 1});
    row({.id = 3, .produto = "ATUM", .idPizza = 1}); // a third part: marked, not printed
    addition(2, "I", "BACON");
    row({.id = 4, .grupo = 3, .produto = "LASANHA", .detalhe = "X"});
    addition(4, "E", "CEBOLA");
    row({.id = 5, .produto = "PIZZA ATUM", .sel = "N"});
    row({.id = 6, .produto = "MUSSARELA", .idPizza = 5}); // its first half is printed already: never printed

    print();

    const QByteArray dashes = run(47, '-'), blank = run(47, ' ');
    EXPECT_EQ(readFile(file("pedido.txt")),
              plain({dashes,
                     "CANTINA DA SERRA",
                     dashes,
                     "ORDEM PARA COZINHA",
                     "MESA: 12",
                     dashes,
                     "DATA: 05/03/26 - 19:07:45",
                     "GARCOM: MARIA",
                     dashes,
                     "******************* PRODUTOS ******************",
                     "QTDE  DESCRICAO DO PRODUTO",
                     dashes, //
                     dashes,
                     "1,000 MEIA PIZZA CALABRESA" + run(21, ' '), //
                     "",
                     "1,000 MEIA PORTUGUESA" + run(26, ' '),
                     "BEM ASSADA",
                     dashes, //
                     "               *** ADICIONAR ***",
                     "BACON", //
                     dashes,
                     "1,000 LASANHA" + run(34, ' '),
                     blank,
                     "X",
                     dashes,
                     "               *** RETIRAR ***",
                     "CEBOLA",
                     run(47, '='),
                     blank,
                     blank,
                     run(38, ' ')}));
    EXPECT_EQ(selOf({1, 2, 3, 4, 5, 6}), QStringLiteral("NNNNNS"));
}

TEST_F(KitchenPrinting, RoutedReducedHalfAndHalfPizza)
{
    parameters("SIM", "0", "NAO");
    station(file("forno.txt"), "PIZZAS", Texto, "SIM");
    row({.id = 1, .produto = "CALABRESA", .meiaPizza = "SIM"});
    row({.id = 2, .grupo = 3, .produto = "PORTUGUESA", .detalhe = "SEM OVO", .idPizza = 1}); // any group in the reduced layout

    print();

    const QByteArray text = readFile(file("forno.txt"));
    EXPECT_TRUE(text.contains(plain({run(38, '-'), "1,000 MEIA CALABRESA" + run(18, ' '), run(38, ' '), "",
                                     "1,000 MEIA PORTUGUESA" + run(17, ' '), "SEM OVO", run(47, '-'), run(38, '=')})))
        << text.toStdString();
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NN"));
}

// A long order on an ESC/POS printer, in both layouts, byte for byte: the
// waiter's 101-character note with its allergy warning at the end, a name
// longer than the double-width line, a quantity of 7 characters, a
// half-and-half with long names, an extra that wraps, typographic quotes
// and dashes as the code page has them. Nothing is cut.
TEST_F(KitchenPrinting, LongOrderWrapsOnEveryLayout)
{
    db.exec(QStringLiteral("INSERT INTO TBPRODUTO (CODIGO, DESCRICAO) VALUES ('BORDA LONGA', ?)"),
            {QStringLiteral("BORDA RECHEADA DE CATUPIRY ORIGINAL COM CHEDDAR")});
    parameters("SIM", "0", "NAO");
    const char *note = "Bem passada, sem cebola, sem pimenta e sal; molho a parte. Cliente com alergia a amendoim!! sem nozes";
    const int pizza = row({.id = 1, .produto = "PIZZA GRANDE DE CALABRESA COM CATUPIRY E BORDA RECHEADA", .detalhe = note});
    addition(pizza, "I", "BORDA LONGA");
    row({.id = 2, .produto = "PORCAO DE BATATA FRITA", .qtde = 100});
    row({.id = 3, .produto = "PIZZA QUATRO QUEIJOS ESPECIAL", .meiaPizza = "SIM"});
    db.exec(
        QStringLiteral(
            "INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ID_VENDEDOR, QTDE, PRODUTO, STATUS, SEL, CODGRUPO, DETALHEITEM, IDPIZZA) "
            "VALUES (4, 12, 7, 1, ?, 'A', 'S', 1, ?, 3)"),
        {QStringLiteral("PIZZA PORTUGUESA COM OVOS DE CODORNA"), QStringLiteral("“sem ovo” – só a metade…")});
    const struct {
        const char *name;
        const char *reduzido;
        QByteArray items; // from the first item's separator to the trailer
    } cases[] = {
        {"normal", "NAO",
         run(47, '-') + "\n" + Wide + AlignLeft + "1,000 PIZZA GRANDE DE" + Normal + "\n" //
             + Wide + AlignLeft + "      CALABRESA COM" + Normal + "\n" + Wide + AlignLeft + "      CATUPIRY E BORDA" + Normal
             + "\n" + Wide + AlignLeft + "      RECHEADA" + Normal + "\n" //
             + "Bem passada, sem cebola, sem pimenta e sal;\n" + "molho a parte. Cliente com alergia a amendoim!!\n"
             + "sem nozes\n" + run(47, '-') + "\n" + Bold + "               *** ADICIONAR ***" + Normal + "\n"
             + "BORDA RECHEADA DE CATUPIRY ORIGINAL COM CHEDDAR\n\n" //
             + run(47, '-') + "\n" + Wide + AlignLeft + "100,000 PORCAO DE BATATA" + Normal + "\n" + Wide + AlignLeft
             + "        FRITA" + Normal + "\n" //
             + run(47, '-') + "\n" + Wide + AlignLeft + "1,000 MEIA PIZZA QUATRO" + Normal + "\n" + Wide + AlignLeft
             + "      QUEIJOS ESPECIAL" + Normal + "\n" //
             + "\n" + Wide + AlignLeft + "1,000 MEIA PIZZA" + Normal + "\n" + Wide + AlignLeft + "      PORTUGUESA COM" + Normal
             + "\n" + Wide + AlignLeft + "      OVOS DE CODORNA" + Normal + "\n" //
             + "\"sem ovo\" - s\xa2 a metade...\n" + run(47, '-') + "\n" //
             + Normal + AlignLeft + run(47, '=') + "\n" + run(47, ' ') + "\n"},
        {"reduced", "SIM",
         // The routed reduced item line prints bold and leaves it on, as always.
         run(38, '-') + "\n" + Bold + AlignLeft + "1,000 PIZZA GRANDE DE CALABRESA COM\n" //
             + Bold + AlignLeft + "      CATUPIRY E BORDA RECHEADA\n" + run(38, ' ') + "\n" //
             + "Bem passada, sem cebola, sem pimenta e\n" + "sal; molho a parte. Cliente com\n"
             + "alergia a amendoim!! sem nozes\n" + run(38, '-') + "\n" + Bold + "             *** ADICIONAR *** " + Normal + "\n"
             + "BORDA RECHEADA DE CATUPIRY ORIGINAL\n" + "COM CHEDDAR\n" + run(38, '-') + "\n\n" //
             + run(38, '-') + "\n" + Bold + AlignLeft + "100,000 PORCAO DE BATATA FRITA" + run(8, ' ') + "\n" + run(38, ' ')
             + "\n" //
             + run(38, '-') + "\n" + Bold + AlignLeft + "1,000 MEIA PIZZA QUATRO QUEIJOS\n" + Bold + AlignLeft
             + "      ESPECIAL\n" + run(38, ' ') + "\n" //
             + "\n" + WideBold + AlignLeft + "1,000 MEIA PIZZA" + Bold + "\n" + WideBold + AlignLeft + "      PORTUGUESA COM"
             + Bold + "\n" + WideBold + AlignLeft + "      OVOS DE CODORNA" + Bold + "\n" //
             + "\"sem ovo\" - s\xa2 a metade...\n" + run(47, '-') + "\n" //
             + Normal + run(38, '=') + "\n" + run(38, ' ') + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL = 'S'"));
        forgetTickets(coordinator.journal());
        const QString path = file(c.name) + QStringLiteral(".txt");
        station(path, "PIZZAS", Epson, QLatin1String(c.reduzido));

        print();

        const QByteArray ticket = readFile(path);
        const qsizetype items = ticket.indexOf("QTDE ");
        ASSERT_GT(items, 0) << visible(ticket);
        const qsizetype start = ticket.indexOf('\n', items) + 1;
        EXPECT_EQ(visible(ticket.mid(start, ticket.size() - start - (Init + FullCut).size())), visible(c.items));
        EXPECT_TRUE(ticket.endsWith(Init + FullCut));
        EXPECT_EQ(selOf({1, 2, 3, 4}), QStringLiteral("NNNN"));
    }
}

TEST_F(KitchenPrinting, UnknownGroupAbortsTheRunAfterTheEarlierStations)
{
    parameters("SIM", "0", "NAO");
    station(file("a.txt"), "PIZZAS");
    station(file("b.txt"), "SOBREMESAS"); // no such group
    station(file("c.txt"), "PRATOS");
    row({.id = 1});
    row({.id = 2, .grupo = 3, .produto = "LASANHA"});

    EXPECT_EQ(printError(), QStringLiteral("Operation aborted"));
    EXPECT_TRUE(readFile(file("a.txt")).contains("PIZZA CALABRESA"));
    EXPECT_FALSE(QFile::exists(file("c.txt")));
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NS"));
}

TEST_F(KitchenPrinting, ATicketThatDoesNotReachItsPrinterStaysPending)
{
    const quint16 closedPort = [] {
        TcpSink gone;
        return gone.port();
    }();
    struct Case {
        const char *name;
        QString caminho;
        QString velocidade;
        QString error; // a prefix of the error
    };
    const Case cases[] = {
        {"unreachable network printer", QStringLiteral("TCP:127.0.0.1:%1").arg(closedPort), "9600", "TCP:127.0.0.1"},
        {"no port of a known form", "ZZZ", "9600", "Porta não definida"},
        {"speed not a number", "x.txt", "96OO", "'96OO' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        db.exec(QStringLiteral("DELETE FROM TBCOMANDA_DETALHE"));
        forgetTickets(coordinator.journal());
        parameters("SIM", "0", "NAO");
        station(file("a.txt"), "PIZZAS");
        station(c.caminho, "PRATOS", Epson, "NAO", c.velocidade);
        row({.id = 1});
        row({.id = 2, .grupo = 3, .produto = "LASANHA", .meiaPizza = "SIM"});
        row({.id = 3, .grupo = 3, .produto = "ATUM", .idPizza = 2});

        EXPECT_TRUE(printError().startsWith(c.error)) << printError().toStdString();
        EXPECT_TRUE(readFile(file("a.txt")).contains("PIZZA CALABRESA"));
        EXPECT_EQ(selOf({1, 2, 3}), QStringLiteral("NSS"));
    }
}

TEST_F(KitchenPrinting, RequestTableAndConversionFailures)
{
    parameters("NAO", "0", "NAO");
    station(file("pedido.txt"), QString(), Texto);
    row({.id = 1, .mesa = 3});
    row({.id = 2, .mesa = 4});
    // No request: the empty table number fails its conversion, nothing is marked.
    EXPECT_EQ(printError(std::nullopt), QStringLiteral("'' is not a valid integer value"));
    // A direct call prints the first request's table; a tablet's own request its own.
    db.exec(QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (4)"));
    print(4);
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("SN"));
    print(std::nullopt);
    EXPECT_EQ(selOf({1, 2}), QStringLiteral("NN"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME")).toInt(), 2); // never deleted
    // A SALTO1 that is no number fails where it is used, before anything is marked.
    db.exec(QStringLiteral("UPDATE TBPARAMETROS SET SALTO1 = 'tres'"));
    row({.id = 3, .mesa = 4});
    EXPECT_EQ(printError(4), QStringLiteral("'tres' is not a valid integer value"));
    EXPECT_EQ(sel(3), QStringLiteral("S"));
}

TEST_F(KitchenPrinting, ReportOutputThatCannotBePreparedLeavesTheRowsPending)
{
    settings.kitchenOutput = KitchenOutput::Report;
    settings.reportFolder = db.directory(); // holds no templates
    settings.drawerPort = file("gaveta.txt");
    for (const char *divgrupo : {"SIM", "NAO"}) {
        SCOPED_TRACE(divgrupo);
        db.exec(QStringLiteral("DELETE FROM TBPARAMETROS"));
        db.exec(QStringLiteral("DELETE FROM TBTODOCAIXA"));
        parameters(QLatin1String(divgrupo), "0", "NAO");
        station(file("cozinha.txt"), "PIZZAS");
        if (sel(1).isEmpty())
            row({.id = 1});
        const QString expected = QStringLiteral("Modelo de relatório não encontrado: ")
            + file(QLatin1String(divgrupo) == QLatin1String("SIM") ? "FrOrdemCozinha.fr3" : "FrOrdemCozinhaS.fr3");
        EXPECT_EQ(printError(), expected);
        EXPECT_EQ(sel(1), QStringLiteral("S"));
        EXPECT_FALSE(QFile::exists(file("cozinha.txt"))); // no POS setup in report output
        EXPECT_FALSE(QFile::exists(file("gaveta.txt")));
    }
}

TEST_F(KitchenPrinting, NoStationOfThisComputerPrintsNothingRoutedAndFailsTheSingleTicket)
{
    parameters("SIM", "0", "SIM");
    station(file("outro.txt"), "PIZZAS", Epson, "NAO", "9600", QStringLiteral("OUTRO-PC"));
    row({.id = 1});
    print(std::nullopt); // no request either: no statement needs the table
    EXPECT_EQ(sel(1), QStringLiteral("S"));
    EXPECT_FALSE(QFile::exists(file("outro.txt")));

    // The single ticket has no station to go to: its setup fails, its rows stay pending.
    db.exec(QStringLiteral("UPDATE TBPARAMETROS SET DIVGRUPO = 'NAO'"));
    EXPECT_EQ(printError(), QStringLiteral("'' is not a valid integer value"));
    EXPECT_EQ(sel(1), QStringLiteral("S"));
}

// Tablets on a real server: dsImprime prints the table just requested,
// before the request returns; two tablets at the same moment each get
// their table printed once.
TEST(KitchenPrintingServer, TwoTabletsAtTheSameMomentEachGetTheirTableOnce)
{
    comanda::test::TestDatabase db;
    TcpSink kitchen;
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE) VALUES ('SIM', '0', 'NAO')"));
    db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, REDUZIDO) "
                           "VALUES (?, '1', 'NAO', ?, 'PIZZAS', 'ppTexto', '9600', 'NAO')"),
            {ThisPc, QStringLiteral("TCP:127.0.0.1:%1").arg(kitchen.port())});
    for (int mesa : {21, 22, 23}) {
        db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, QTDE, PRODUTO, STATUS, SEL, CODGRUPO) "
                               "VALUES (?, 1, ?, 'A', 'S', 1)"),
                {mesa, QStringLiteral("PIZZA DA MESA %1").arg(mesa)});
    }
    // An older request of another tablet, ordered yesterday: the server's
    // start leaves it waiting as stale (the others it may print itself,
    // each once).
    db.exec(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET DATA = ?, HORA = '20:00' WHERE MESA = 23"),
            {QDate::currentDate().addDays(-1)});
    db.exec(QStringLiteral("INSERT INTO TBIMPRIME (MESA) VALUES (23)"));

    RecordingPauseClock clock;
    server::ModuleConfig config = comanda::test::moduleConfigFor(db.path());
    config.computerName = ThisPc;
    config.clock = &clock;
    comanda::test::TestServer server(config);

    auto send = [&](int mesa) {
        auto client = comanda::test::connectClient(server.port());
        client->call(QStringLiteral("TServerMethods1.AS_Execute"), QJsonArray{QStringLiteral("dsImprime"), QJsonArray{mesa}});
    };
    std::thread first(send, 21);
    std::thread second(send, 22);
    first.join();
    second.join();

    const auto received = kitchen.connections(3, std::chrono::milliseconds(500));
    ASSERT_EQ(received.size(), 2u);
    QByteArray both = received[0] + received[1];
    for (const char *table : {"MESA: 21", "MESA: 22"}) {
        EXPECT_EQ(both.count(table), 1) << table;
        EXPECT_EQ(both.count(QByteArray("PIZZA DA MESA ") + (table + 6)), 1) << table;
    }
    for (const auto &[mesa, sel] : {std::pair{21, "N"}, std::pair{22, "N"}, std::pair{23, "S"}})
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT SEL FROM TBCOMANDA_DETALHE WHERE MESA = ?"), {mesa}).toString(),
                  QLatin1String(sel));

    // A direct call of Imprime prints the first request's table.
    auto client = comanda::test::connectClient(server.port());
    client->call(QStringLiteral("TServerMethods1.Imprime"), QJsonArray{});
    const auto afterDirect = kitchen.connections(3);
    ASSERT_EQ(afterDirect.size(), 3u);
    EXPECT_TRUE(afterDirect[2].contains("MESA: 23"));

    // Two tablets sending the same table at the same moment: its rows are printed once.
    db.exec(QStringLiteral(
        "INSERT INTO TBCOMANDA_DETALHE (MESA, QTDE, PRODUTO, STATUS, SEL, CODGRUPO) VALUES (24, 1, 'X', 'A', 'S', 1)"));
    std::thread third(send, 24);
    std::thread fourth(send, 24);
    third.join();
    fourth.join();
    EXPECT_EQ(kitchen.connections(5, std::chrono::milliseconds(500)).size(), 4u);
}
