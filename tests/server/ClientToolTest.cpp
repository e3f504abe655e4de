// The command-line client as an installer runs it against a real server.

#include "printing/run/PrinterStatusBoard.h"
#include "support/ChildProgram.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace comanda;

namespace {

// The outcome of one client process. An exitCode of -1 stands for a client that crashed and
// matches none of the codes the tests expect: 0 for success, 1 for a request that failed, 2 for a
// command line or setting that cannot be used. Both texts keep their line ends, so the expected
// strings must end in "\n" too.
struct ClientRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs the client with exactly these arguments, with none of this
// process's files (the server's sessions open and close the database).
ClientRun runClient(const QStringList &args)
{
    QProcess process;
    // Comes before start(), because it prepares the process that start() then launches.
    test::startWithoutOpenFiles(process);
    process.start(QDir(test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")), args);
    // Blocks this thread without running its event loop, for at most 30 s. Whatever the client
    // talks to must therefore be served from elsewhere than this thread's events; the HTTP test
    // below cannot use this function for that reason.
    if (!process.waitForFinished(30000))
        process.kill();
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1 instead of
    // passing on a misleading number.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// A settings file with the given [server] values.
QString settingsFile(const QTemporaryDir &dir, const QList<std::pair<QString, QVariant>> &server)
{
    // The name is fixed, so a second call with the same folder writes into the same file. A test
    // that needs two settings files at once takes two folders.
    const QString path = dir.filePath(QStringLiteral("comanda.ini"));
    QSettings ini(path, QSettings::IniFormat);
    // QSettings turns the part before the slash into the INI section: "server/port" becomes port
    // under [server]. The file is written at the latest when ini is destroyed on return, before a
    // caller can hand the path to a client.
    for (const auto &[name, value] : server)
        ini.setValue(QStringLiteral("server/") + name, value);
    return path;
}

// Runs the client as a separate process against a server held by the test, so a test can prepare
// the state through db or config and then compare what the client prints.
class ClientTool : public ::testing::Test {
protected:
    // The client pointed at the test server with its key.
    ClientRun client(const QStringList &args)
    {
        // The connection options go first and the test's own arguments follow, so args begins with
        // the command or method name.
        return runClient(QStringList{QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--key"),
                                     QLatin1String(test::TestServer::AccessKey)}
                         + args);
    }

    // The order of these three members matters: config is built from the path of db, and server
    // from config. Destruction runs the other way, so the server is gone before its database is.
    test::TestDatabase db;
    server::ModuleConfig config = test::moduleConfigFor(db.path());
    test::TestServer server{config};
};

} // namespace

// Goes through the client's main forms in turn: a plain method call, open, execute and params, and
// last a provider that does not exist.
TEST_F(ClientTool, CallsMethodsAndOpensAndExecutesProviders)
{
    // PIZZAS goes in first and with the lower ID, yet BEBIDAS is expected first below. Rows
    // returned in order of insertion or of ID would fail the test.
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, 'BEBIDAS')"));

    // The arguments travel as text with a decimal comma, and the result is printed bare with a
    // line end: "1234,5" comes back with three decimals as "1234,500".
    EXPECT_EQ(client({QStringLiteral("TrataValor"), QStringLiteral("L"), QStringLiteral("1234,5")}).out,
              QStringLiteral("1234,500\n"));

    ClientRun run = client({QStringLiteral("open"), QStringLiteral("dsgrupos")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Each column is as wide as its longest cell or heading, with two spaces between: ID takes 2
    // and DESCRICAO 9. The last column is not padded, so no blanks follow BEBIDAS.
    EXPECT_EQ(run.out, QStringLiteral("ID  DESCRICAO\n--  ---------\n2   BEBIDAS\n1   PIZZAS\n(2 rows)\n"));

    // Kitchen orders split by group and no station on this computer: the run prints nothing.
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO) VALUES ('SIM')"));
    run = client({QStringLiteral("execute"), QStringLiteral("dsImprime"), QStringLiteral("p1=12")});
    EXPECT_EQ(run.out, QStringLiteral("1 row(s) affected\n"));
    // Reads the table directly, which shows that the 12 of "p1=12" reached the statement and not
    // merely that a row was counted.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT MESA FROM TBIMPRIME")).toInt(), 12);

    run = client({QStringLiteral("params"), QStringLiteral("dspResumo")});
    // Checks the first two parameters and leaves room for more output after them.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("P1 text(5)\nP2 integer\n"))) << run.out.toStdString();

    run = client({QStringLiteral("open"), QStringLiteral("dsNada")});
    // The command line itself is well formed, so the failure gives 1 and not the 2 of a usage
    // error.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Provider not exported: dsNada\n"));
}

namespace {

// Needs no server: each case must be refused for its arguments or settings before a connection
// matters.
TEST(ClientToolCommandLine, RefusesWhatItCannotUseWithExitCodeTwo)
{
    QTemporaryDir dir;
    // The file is never created; the folder is a fresh temporary one, so the path is sure not to
    // exist.
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    // The ports lie just outside what is allowed or are no number: 70000 is above 65535, 0 is
    // below 1, and abc does not parse. The cases with port 1 pass that check, so their error must
    // come from the missing arguments. A client that tried to connect first would print something
    // else and fail the comparison.
    const struct {
        QStringList args;
        QString error;
    } cases[] = {
        {{QStringLiteral("--port"), QStringLiteral("70000"), QStringLiteral("EchoString"), QStringLiteral("x")},
         QStringLiteral("--port takes a port number from 1 to 65535, not '70000'\n")},
        {{QStringLiteral("--port"), QStringLiteral("abc"), QStringLiteral("EchoString"), QStringLiteral("x")},
         QStringLiteral("--port takes a port number from 1 to 65535, not 'abc'\n")},
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("discover")},
         QStringLiteral("--port takes a port number from 1 to 65535, not '0'\n")},
        {{QStringLiteral("--config"), missing, QStringLiteral("discover")},
         QStringLiteral("Settings file not found: %1\n").arg(missing)},
        {{QStringLiteral("--no-such-option"), QStringLiteral("discover")}, QStringLiteral("Unknown option 'no-such-option'.\n")},
        {{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("open")}, QStringLiteral("open needs a provider name\n")},
        {{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("testpage"), QStringLiteral("x")},
         QStringLiteral("testpage needs CAMINHO MODEL SPEED\n")},
    };
    for (const auto &c : cases) {
        const ClientRun run = runClient(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        // Compares the whole of stderr, so an additional message would fail as well.
        EXPECT_EQ(run.err, c.error) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // A settings file's port is held to the same rule.
    const QString config = settingsFile(dir, {{QStringLiteral("port"), 99999}});
    // No --port is given here, since the value under test has to come from the file. The message
    // then names the file and the setting instead of the option.
    const ClientRun run = runClient({QStringLiteral("--config"), config, QStringLiteral("discover")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, QStringLiteral("[server] port in %1 takes a port number from 1 to 65535, not '99999'\n").arg(config));
}

TEST(ClientToolCommandLine, TellsItsVersion)
{
    const ClientRun run = runClient({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0);
    // Checks the form, three numbers with dots, and not the numbers, so a new version needs no
    // change here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^comanda-client \\d+\\.\\d+\\.\\d+\n$")).match(run.out).hasMatch())
        << run.out.toStdString();
}

// Something on the port that answers, but not in this protocol: an HTTP
// server refusing the request line.
TEST(ClientToolCommandLine, FailsAtOnceWhenThePortAnswersInAnotherProtocol)
{
    QTcpServer http;
    // Without a port argument the system picks a free one, which serverPort() gives back for the
    // client's command line and for the expected error.
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost));
    // These handlers run from this thread's event loop, so nothing is accepted or answered unless
    // the loop further down processes events.
    QObject::connect(&http, &QTcpServer::newConnection, [&http] {
        QTcpSocket *socket = http.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        });
    });
    // Started by hand instead of through runClient, whose blocking wait would keep the HTTP server
    // in this thread from ever answering.
    QProcess process;
    process.start(QDir(test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-client")),
                  {QStringLiteral("--port"), QString::number(http.serverPort()), QStringLiteral("--key"), QStringLiteral("k"),
                   QStringLiteral("EchoString"), QStringLiteral("x")});
    // Serves the connection until the client gives up (it would wait 60 s
    // for an answer it could use).
    QDeadlineTimer deadline(20000);
    // Alternates a wait of up to 50 ms for the client with a round of events for the HTTP server.
    // The 20 s deadline is well below the client's own 60 s, so a client that sits out its wait
    // instead of giving up at the foreign answer fails the assertion after the loop.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(50);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("not a Comanda Server at 127.0.0.1:%1\n").arg(http.serverPort()));
}

} // namespace

// The cases follow the order of precedence: --key wins over the access-key of the settings file,
// and without either the client looks for a key file. The last message lists all three places, so
// an installer sees where a key could go.
TEST_F(ClientTool, AccessDeniedSaysWhereTheKeyCameFrom)
{
    QTemporaryDir dir;
    const QString withKey =
        settingsFile(dir, {{QStringLiteral("port"), server.port()}, {QStringLiteral("access-key"), QStringLiteral("old-key")}});
    // A second folder, because settingsFile would otherwise write into the first file, whose
    // access-key would remain.
    QTemporaryDir other;
    const QString withoutKey = settingsFile(other, {{QStringLiteral("port"), server.port()}});
    const struct {
        QStringList args;
        QString error;
    } cases[] = {
        {{QStringLiteral("--config"), withKey, QStringLiteral("--key"), QStringLiteral("wrong")},
         QStringLiteral("Access denied (key from --key)\n")},
        {{QStringLiteral("--config"), withKey}, QStringLiteral("Access denied (key from %1)\n").arg(withKey)},
        {{QStringLiteral("--config"), withoutKey},
         QStringLiteral("Access denied (no key: no --key, no [server] access-key in %1, and no key file %2)\n")
             .arg(withoutKey, other.filePath(QStringLiteral("access-key")))},
    };
    for (const auto &c : cases) {
        const ClientRun run = runClient(c.args + QStringList{QStringLiteral("EchoString"), QStringLiteral("x")});
        EXPECT_EQ(run.exitCode, 1) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.err, c.error);
    }
    // The settings file's port and key reach the server.
    QSettings(withKey, QSettings::IniFormat)
        .setValue(QStringLiteral("server/access-key"), QLatin1String(test::TestServer::AccessKey));
    // The temporary QSettings above is destroyed at the end of its statement, so the new key is on
    // disk before the client starts. The accent in "olá" also checks that text survives the
    // argument, the request and the output as UTF-8.
    const ClientRun run = runClient({QStringLiteral("--config"), withKey, QStringLiteral("EchoString"), QStringLiteral("olá")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("olá\n"));
}

// Settings without a key: the key file of the server's state folder (the
// settings file's folder, or [server] state-folder), as the server finds it.
TEST_F(ClientTool, TakesTheKeyFromTheServersKeyFile)
{
    QTemporaryDir dir;
    QTemporaryDir state;
    // Names no state folder, so the key file is expected in the folder of the settings file
    // itself.
    const QString beside = settingsFile(dir, {{QStringLiteral("port"), server.port()}});
    QTemporaryDir other;
    const QString named =
        settingsFile(other, {{QStringLiteral("port"), server.port()}, {QStringLiteral("state-folder"), state.path()}});
    const QString inState = state.filePath(QStringLiteral("access-key"));
    // Each QFile is closed at the end of its round, so both keys are on disk before a client runs.
    for (const QString &keyFile : {dir.filePath(QStringLiteral("access-key")), inState}) {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The line end is part of the test: the client must drop it, or the key would not match.
        file.write(QByteArray(test::TestServer::AccessKey) + '\n');
    }
    for (const QString &config : {beside, named}) {
        const ClientRun run =
            runClient({QStringLiteral("--config"), config, QStringLiteral("EchoString"), QStringLiteral("olá")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("olá\n"));
    }
    // A key file of the wrong key is named, as a settings file is.
    QFile wrong(dir.filePath(QStringLiteral("access-key")));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly | QIODevice::Truncate));
    wrong.write("wrong-key\n");
    // The object lives on for its file name below, so it is closed here to get the wrong key to
    // disk before the client reads it.
    wrong.close();
    const ClientRun denied = runClient({QStringLiteral("--config"), beside, QStringLiteral("EchoString"), QStringLiteral("x")});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_EQ(denied.err, QStringLiteral("Access denied (key from %1)\n").arg(wrong.fileName()));
}

TEST_F(ClientTool, DiscoverListsTheMethodsWithTheirParametersOrPrintsTheDocument)
{
    // Square brackets mark parameters that may be left out. The lines are looked for one by one,
    // so their order and further methods do not matter.
    ClientRun run = client({QStringLiteral("discover")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char *line : {"Session.Authenticate(key: string) -> boolean\n", "Server.Status() -> StatusReport\n",
                             "TServerMethods1.Imprime() -> null\n",
                             "TServerMethods1.ImprimeMesa(Pedido: string, Tipo: string, NomeArq: string, Pessoas: integer, "
                             "Desc: number, Resumo: boolean, Adiconal: number) -> string\n",
                             "TServerMethods1.AS_GetRecords(ProviderName: ProviderName, [Count: integer], [Params: ParamValues], "
                             "[CommandText: string]) -> DataPacket\n",
                             "TServerMethods1.AS_ApplyUpdates(ProviderName: ProviderName, Delta: Delta, [MaxErrors: integer]) "
                             "-> ApplyUpdatesResult\n"})
        EXPECT_TRUE(run.out.contains(QLatin1String(line))) << line;

    // With --json the output must parse as one JSON document; a failed parse would give an empty
    // object and so an empty version.
    run = client({QStringLiteral("discover"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8()).object().value(QLatin1String("openrpc")).toString(),
              QStringLiteral("1.2.6"));
}

namespace {

// A time of the board as the client shows it.
QString shown(const QDateTime &time)
{
    // Whole seconds, 19 characters, which is the width of the time columns expected below.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Asks for the status twice, first with an untouched board and then after filling it, and compares
// the text section by section before turning to the JSON form.
TEST_F(ClientTool, StatusShowsPrintersTheTablesWaitingAndTheSessions)
{
    ClientRun run = client({QStringLiteral("status")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Printers\nnone has printed or failed yet\n\nWaiting tickets\nnone\n\n"
                                                  "Stale tickets (not printed by themselves)\nnone\n\nSessions\n")))
        << run.out.toStdString();

    // The coordinator is shared with the running server, so what is written to its board here
    // appears in the server's next answer.
    printing::PrinterStatusBoard &board = config.coordinator->statusBoard();
    board.printed(QStringLiteral("/dev/usb/lp0"), true);
    // The line break in the error is deliberate: the table must show it as a space to keep one row
    // a printer, while the JSON form must keep it.
    board.failed(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("Connection refused\nafter 3 s"));
    // Table 12 is entered before table 7, but 7 is expected first. Neither order of insertion nor
    // order as text, where "12" comes before "7", would give that.
    board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("12"), 3);
    board.setWaiting(QStringLiteral("tcp:127.0.0.1:9"), QStringLiteral("7"), 1);
    board.setPaperNearEnd(QStringLiteral("/dev/usb/lp0"), true);
    // 95 * 60 + 20 is 5720 s, or 95 min 20 s. The 20 s put the age past the full 95th minute, and
    // 40 s remain before 96 would be reached.
    board.setStale(QStringLiteral("14"), 2, QDateTime::currentDateTime().addSecs(-95 * 60 - 20));
    // The board stamps its own times, so they are read back from it for the expected text; a clock
    // read in the test could differ by a second.
    QMap<QString, printing::PrinterStatusBoard::PrinterState> states;
    for (const auto &state : board.printers())
        states.insert(state.path, state);
    const auto &failing = states.value(QStringLiteral("tcp:127.0.0.1:9"));

    run = client({QStringLiteral("status")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // An empty line separates the sections, so six parts are expected: printers, waiting tickets,
    // stale tickets, sessions, kitchen screens and warnings. The output's final line end stays
    // with the last part.
    const QStringList sections = run.out.split(QStringLiteral("\n\n"));
    ASSERT_EQ(sections.size(), 6) << run.out.toStdString();
    const QString lastPrinted = shown(states.value(QStringLiteral("/dev/usb/lp0")).lastPrinted);
    EXPECT_EQ(sections.at(0),
              QStringLiteral("Printers\n"
                             "PATH             STATE    SINCE                LAST PRINTED         NOTES           LAST ERROR\n"
                             "---------------  -------  -------------------  -------------------  --------------  "
                             "----------------------------\n"
                             "/dev/usb/lp0     ok       -                    %1  papel acabando  -\n"
                             "tcp:127.0.0.1:9  failing  %2  -                    -               Connection refused after 3 s")
                  .arg(lastPrinted, shown(failing.failingSince)));
    EXPECT_EQ(sections.at(1),
              QStringLiteral("Waiting tickets\n"
                             "PRINTER          TABLE  ROWS  SINCE\n"
                             "---------------  -----  ----  -------------------\n"
                             "tcp:127.0.0.1:9  7      1     %1\n"
                             "tcp:127.0.0.1:9  12     3     %2")
                  .arg(shown(failing.waiting.at(0).since), shown(failing.waiting.at(1).since)));
    const QString stale = sections.at(2);
    EXPECT_TRUE(stale.startsWith(QStringLiteral("Stale tickets (not printed by themselves)\nTABLE  ROWS  ORDERED")))
        << stale.toStdString();
    // The time of the order is checked for its form, while the table, the row count and the age
    // are checked exactly.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n14 +2 +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +95 min\n"))
                    .match(stale)
                    .hasMatch())
        << stale.toStdString();
    EXPECT_TRUE(stale.endsWith(QStringLiteral("(print them with: comanda-client print-pending TABLE)"))) << stale.toStdString();
    // The client's own session, authenticated (an earlier run's may not have
    // ended yet).
    const QStringList sessions = sections.at(3).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four lines are the least possible: the title, the headings, the rule of dashes and one
    // session.
    ASSERT_GE(sessions.size(), 4) << sections.at(3).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ID +PEER +CONNECTED +AUTHENTICATED$")).match(sessions.at(1)).hasMatch());
    // mid(3) skips the title, the headings and the rule. Every remaining row must be an
    // authenticated session from this computer, whichever run it belongs to.
    for (const QString &row : sessions.mid(3))
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d+ +127\\.0\\.0\\.1:\\d+ +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +yes$"))
                .match(row)
                .hasMatch())
            << row.toStdString();
    EXPECT_EQ(sections.at(4), QStringLiteral("Kitchen screens\nnone")) << "no screen has a page or a tile";
    // The tests' key is short.
    EXPECT_EQ(sections.at(5),
              QStringLiteral("Warnings\nThe access key is weak: it has 15 characters, and a key of at least 16 "
                             "is safer (settings: [server] access-key)\n"));

    run = client({QStringLiteral("status"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(json.value(QLatin1String("printerCount")).toInt(), 2);
    // Index 1 is the failing printer, as in the table, where "/dev/usb/lp0" comes first.
    EXPECT_EQ(json.value(QLatin1String("printers")).toArray().at(1).toObject().value(QLatin1String("lastError")).toString(),
              QStringLiteral("Connection refused\nafter 3 s"));
    // At least one and not exactly one, because a session of an earlier run may still be counted.
    EXPECT_GE(json.value(QLatin1String("sessionCount")).toInt(), 1);

    // A surplus argument is refused as a usage error instead of being ignored.
    run = client({QStringLiteral("status"), QStringLiteral("now")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, QStringLiteral("status takes no arguments\n"));
}
