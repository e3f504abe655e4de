// The server over real sockets against a real database: sessions, modules,
// access, failures and bad input.

#include "RpcClient.h"
#include "server/JsonRpc.h"
#include "server/MethodDirectory.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>

using comanda::client::RpcClient;
using comanda::client::RpcError;
using namespace comanda;

namespace {

// The method most tests call when all they need is a call that reaches the session's module.
const QString Echo = QStringLiteral("TServerMethods1.EchoString");

// Connections the database sees, the fixture's own included.
int attachments(const test::TestDatabase &db)
{
    // The flag leaves out Firebird's own background attachments. Monitoring tables keep their
    // first snapshot for the length of a transaction, so repeated counting relies on scalar()
    // reading in a new one each time.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0")).toInt();
}

// Waits until the database sees the expected number of connections.
bool waitForAttachments(const test::TestDatabase &db, int expected)
{
    // Sessions open and close their connections in the server's own time, so the count is polled
    // for up to ten seconds. It must equal the expected number; a higher one keeps the wait going.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (attachments(db) == expected)
            return true;
        QThread::msleep(20);
    }
    // One last look, as the count may have changed during the final sleep.
    return attachments(db) == expected;
}

using test::connectClient;
using test::errorCodeOf;
using test::errorOf;

// Every test gets a new database and a new server. The order of the members matters: server is
// built from db.path(), and since members are destroyed in reverse, it is gone before the database
// is.
class ServerSessions : public ::testing::Test {
protected:
    test::TestDatabase db;
    test::TestServer server{test::moduleConfigFor(db.path())};
};

TEST_F(ServerSessions, EachSessionHasItsOwnModuleAndConnectionCreatedAtItsFirstCall)
{
    // The one connection is the fixture's own. All later counts build on it: 2 with one active
    // session, 3 with two.
    ASSERT_EQ(attachments(db), 1);
    // Without a second argument connectClient also authenticates; tests that need a session not
    // yet open pass false.
    auto a = connectClient(server.port());
    auto b = connectClient(server.port());
    // Connected and authenticated, but nothing that needs the module yet.
    EXPECT_EQ(attachments(db), 1);

    // The accented letter shows that text beyond ASCII survives the way there and back.
    EXPECT_EQ(a->call(Echo, QJsonArray{QStringLiteral("olá")}).toString(), QStringLiteral("olá"));
    EXPECT_TRUE(waitForAttachments(db, 2));
    EXPECT_EQ(b->call(Echo, QJsonArray{QStringLiteral("x")}).toString(), QStringLiteral("x"));
    EXPECT_TRUE(waitForAttachments(db, 3));

    // A row committed elsewhere is seen by the next statement of a session.
    EXPECT_EQ(a->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{5}).toDouble(), 0.0);
    db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (5, 12.5, 'A')"));
    EXPECT_EQ(b->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{5}).toDouble(), 12.5);
    // The session that read 0 before now reads 12.5, so it does not hold on to an earlier
    // snapshot.
    EXPECT_EQ(a->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{5}).toDouble(), 12.5);

    // Ending a session ends its module and its connection; a new session starts afresh.
    a->disconnect();
    // Down from 3 to 2: the fixture and session b are left.
    EXPECT_TRUE(waitForAttachments(db, 2));
    auto again = connectClient(server.port());
    // The new client is already authenticated, yet the count stays at 2; the call after this makes
    // it 3.
    EXPECT_EQ(attachments(db), 2);
    again->call(Echo, QJsonArray{QStringLiteral("y")});
    EXPECT_TRUE(waitForAttachments(db, 3));
}

TEST_F(ServerSessions, CallsBeforeAuthenticationAndWrongKeysAreRefusedWithoutAModule)
{
    // Passing false leaves the session connected but not authenticated.
    auto client = connectClient(server.port(), false);
    EXPECT_EQ(errorCodeOf(*client, Echo, QJsonArray{QStringLiteral("x")}), server::rpc::NotAuthenticated);
    // Even the list of methods is withheld until the key has been given.
    EXPECT_EQ(errorCodeOf(*client, QStringLiteral("rpc.discover"), QJsonValue()), server::rpc::NotAuthenticated);
    EXPECT_EQ(errorCodeOf(*client, QStringLiteral("Session.Authenticate"), QJsonArray{QStringLiteral("wrong")}),
              server::rpc::AccessDenied);
    // A second wrong key on the same connection still gets an answer, so a failed attempt does not
    // close it. The text says nothing about what was wrong with the key.
    EXPECT_EQ(errorOf(*client, QStringLiteral("Session.Authenticate"), QJsonArray{QStringLiteral("wrong")}),
              QStringLiteral("Access denied"));
    // The failed attempts have not changed the state of the session.
    EXPECT_EQ(errorCodeOf(*client, Echo, QJsonArray{QStringLiteral("x")}), server::rpc::NotAuthenticated);
    // Still only the fixture's connection: the refused calls never got as far as creating a
    // module.
    EXPECT_EQ(attachments(db), 1);

    // The right key, named in any letter case, opens the session.
    EXPECT_TRUE(client
                    ->call(QStringLiteral("Session.Authenticate"),
                           QJsonObject{{QStringLiteral("KEY"), QLatin1String(test::TestServer::AccessKey)}})
                    .toBool());
    // The same connection that was refused before is served now, without connecting again.
    EXPECT_EQ(client->call(Echo, QJsonArray{QStringLiteral("x")}).toString(), QStringLiteral("x"));
}

TEST_F(ServerSessions, MethodsTakePositionalOrNamedParametersOfTheDeclaredTypes)
{
    auto client = connectClient(server.port());
    // With type L the decimal comma stays and three decimals are filled in: "1234,5" becomes
    // "1234,500".
    EXPECT_EQ(
        client->call(QStringLiteral("TServerMethods1.TrataValor"), QJsonArray{QStringLiteral("L"), QStringLiteral("1234,5")})
            .toString(),
        QStringLiteral("1234,500"));
    // Named parameters match in any letter case, here valor and TIPO for the declared Valor and
    // Tipo. Type G turns "12,5" into "12.5", with a point and no filled decimals.
    EXPECT_EQ(
        client
            ->call(QStringLiteral("TServerMethods1.TrataValor"),
                   QJsonObject{{QStringLiteral("valor"), QStringLiteral("12,5")}, {QStringLiteral("TIPO"), QStringLiteral("G")}})
            .toString(),
        QStringLiteral("12.5"));
    // Text and number parameters mixed; with no matching rows the count is 0, not an error.
    EXPECT_EQ(client->call(QStringLiteral("TServerMethods1.QuantidadeItensGrupo"), QJsonArray{QStringLiteral("X"), 3}).toInt(),
              0);

    // A failure the system raises comes back with its own text, and the session goes on.
    EXPECT_EQ(errorOf(*client, QStringLiteral("TServerMethods1.TrataValor"),
                      QJsonArray{QStringLiteral("L"), QStringLiteral("1.234,5")}),
              QStringLiteral("'1.234,5' is not a valid floating point value"));
    // The parameter is text as declared, so the call is accepted and fails inside the method. That
    // gives SystemError, which clients can tell from InvalidParams.
    EXPECT_EQ(
        errorCodeOf(*client, QStringLiteral("TServerMethods1.TrataValor"), QJsonArray{QStringLiteral("L"), QStringLiteral("x")}),
        server::rpc::SystemError);

    // Values are not converted: "5" and 1.5 are refused for an integer and 7 for a string. Too
    // few, too many or unknown parameters are InvalidParams too. The last name lacks the class
    // prefix and so is not found.
    const struct {
        const char *method;
        QJsonValue params;
        int code;
    } faults[] = {
        {"TServerMethods1.ValorAdiantamento", QJsonArray{QStringLiteral("5")}, server::rpc::InvalidParams},
        {"TServerMethods1.ValorAdiantamento", QJsonArray{1.5}, server::rpc::InvalidParams},
        {"TServerMethods1.ValorAdiantamento", QJsonArray{}, server::rpc::InvalidParams},
        {"TServerMethods1.EchoString", QJsonArray{QStringLiteral("a"), QStringLiteral("b")}, server::rpc::InvalidParams},
        {"TServerMethods1.EchoString", QJsonObject{{QStringLiteral("Other"), QStringLiteral("a")}}, server::rpc::InvalidParams},
        {"TServerMethods1.EchoString", QJsonArray{7}, server::rpc::InvalidParams},
        {"TServerMethods1.NoSuchMethod", QJsonArray{}, server::rpc::MethodNotFound},
        {"echostring", QJsonArray{QStringLiteral("a")}, server::rpc::MethodNotFound},
    };
    for (const auto &f : faults)
        EXPECT_EQ(errorCodeOf(*client, QString::fromUtf8(f.method), f.params), f.code) << f.method;
    // All the faults went through this one session, and none of them ended it.
    EXPECT_EQ(client->call(Echo, QJsonArray{QStringLiteral("still here")}).toString(), QStringLiteral("still here"));
}

TEST_F(ServerSessions, DiscoveryListsTheServerClassMethodsWithTheirParameters)
{
    auto client = connectClient(server.port());
    const QJsonArray methods = client->call(QStringLiteral("rpc.discover")).toObject().value(QLatin1String("methods")).toArray();
    QStringList names;
    // Collected in the order of the array, so a position in names is also the position in methods.
    for (const QJsonValue &m : methods)
        names << m.toObject().value(QLatin1String("name")).toString();
    for (const char *name : {"EchoString", "ReverseString", "TrataValor", "NomePC", "FormataCNPJCPF", "FormataTelefone",
                             "FormataCEP", "ValorAdiantamento", "QuantidadeItensGrupo"})
        EXPECT_TRUE(names.contains(QStringLiteral("TServerMethods1.") + QLatin1String(name))) << name;
    // If the name were missing, indexOf would give -1 and at() an undefined value; the parameter
    // list would then be empty and the size check below would fail.
    const QJsonObject quantidade = methods.at(names.indexOf(QStringLiteral("TServerMethods1.QuantidadeItensGrupo"))).toObject();
    const QJsonArray params = quantidade.value(QLatin1String("params")).toArray();
    ASSERT_EQ(params.size(), 2);
    // Name and type are checked on different parameters: the first is called Caminho, the second
    // is an integer.
    EXPECT_EQ(params.at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Caminho"));
    EXPECT_EQ(params.at(1).toObject().value(QLatin1String("schema")).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("integer"));
}

TEST_F(ServerSessions, DiscoveryDocumentHasEveryMethodErrorCodeProviderAndItsParameters)
{
    auto client = connectClient(server.port());
    const QJsonObject document = client->call(QStringLiteral("rpc.discover")).toObject();

    // Every method the dispatcher answers, in order, each with a result.
    QStringList expected{QStringLiteral("Session.Authenticate"), QStringLiteral("rpc.discover"), QStringLiteral("Server.Status"),
                         QStringLiteral("Server.PrintPending")};
    for (const server::RemoteMethod &m : server::MethodDirectory::instance().methods())
        expected << QStringLiteral("TServerMethods1.") + m.name;
    QStringList names;
    for (const QJsonValue &m : document.value(QLatin1String("methods")).toArray()) {
        names << m.toObject().value(QLatin1String("name")).toString();
        EXPECT_TRUE(m.toObject().value(QLatin1String("result")).toObject().contains(QLatin1String("schema")))
            << names.last().toStdString();
    }
    // Compares the order as well as the names.
    EXPECT_EQ(names, expected);
    // The expected list comes from the same directory as the document, so a method missing from
    // both would go unnoticed; these two are therefore named outright.
    EXPECT_TRUE(names.contains(QStringLiteral("TServerMethods1.Imprime")));
    EXPECT_TRUE(names.contains(QStringLiteral("TServerMethods1.ImprimeMesa")));

    // The error codes the server answers with.
    const QJsonObject components = document.value(QLatin1String("components")).toObject();
    // The errors are walked in the order of their keys, so the codes are sorted before comparing.
    // Ascending order puts -32700 first and -32000 last.
    QList<int> codes;
    for (const QJsonValue &error : components.value(QLatin1String("errors")).toObject())
        codes << error.toObject().value(QLatin1String("code")).toInt();
    std::sort(codes.begin(), codes.end());
    // The first five are the codes JSON-RPC defines, the last five lie in the range it leaves to
    // servers. The extra parentheses keep the commas of the list from splitting the macro's
    // arguments.
    EXPECT_EQ(codes, (QList<int>{-32700, -32603, -32602, -32601, -32600, -32004, -32003, -32002, -32001, -32000}));

    // The providers as an enumeration, each with its declared parameters.
    const QJsonObject schemas = components.value(QLatin1String("schemas")).toObject();
    // The list comes from a live call, so the published enumeration must match what the server
    // really offers, in the same order.
    const QJsonArray providers = client->call(QStringLiteral("TServerMethods1.AS_GetProviderNames")).toArray();
    EXPECT_EQ(schemas.value(QLatin1String("ProviderName")).toObject().value(QLatin1String("enum")).toArray(), providers);
    for (const QJsonValue &provider : providers) {
        QStringList declared;
        for (const QJsonValue &p : client->call(QStringLiteral("TServerMethods1.AS_GetParams"), QJsonArray{provider}).toArray())
            declared << p.toObject().value(QLatin1String("name")).toString();
        // The schema is named after its provider: dsGrupos has its parameters under
        // dsGruposParams.
        const QJsonObject params = schemas.value(provider.toString() + QStringLiteral("Params")).toObject();
        QStringList published = params.value(QLatin1String("properties")).toObject().keys();
        // QJsonObject returns its keys sorted, while the declared names come in their own order,
        // so they are sorted before the comparison.
        std::sort(declared.begin(), declared.end());
        EXPECT_EQ(published, declared) << provider.toString().toStdString();
    }
    EXPECT_EQ(schemas.value(QLatin1String("Delta")).toObject().value(QLatin1String("type")).toString(), QStringLiteral("array"));
    EXPECT_EQ(schemas.value(QLatin1String("ProviderNames")).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("array"));
    EXPECT_EQ(schemas.value(QLatin1String("ProviderParams")).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("array"));
}

// The methods as the tablets call them: names, parameters in order with
// their types (? when they may be left out) and results. A member function
// whose signature changes changes what is published, and shows here.
TEST(MethodDirectory, PublishesEachMethodWithTheSignatureTheTabletsCall)
{
    // Compared as a whole, so a moved, added or removed method fails just like a changed
    // signature. A method that returns nothing is listed with null.
    const QStringList expected{
        QStringLiteral("EchoString(Value string) string"),
        QStringLiteral("ReverseString(Value string) string"),
        QStringLiteral("Imprime() null"),
        QStringLiteral("TrataValor(Tipo string, Valor string) string"),
        QStringLiteral("NomePC() string"),
        QStringLiteral("ImprimeMesa(Pedido string, Tipo string, NomeArq string, Pessoas integer, Desc number, "
                       "Resumo boolean, Adiconal number) string"),
        QStringLiteral("FormataCNPJCPF(fDOC string) string"),
        QStringLiteral("FormataTelefone(sTelefone string) string"),
        QStringLiteral("FormataCEP(sCEP string) string"),
        QStringLiteral("ValorAdiantamento(Mesa integer) number"),
        QStringLiteral("QuantidadeItensGrupo(Caminho string, Mesa integer) integer"),
        QStringLiteral("AS_GetProviderNames() object"),
        QStringLiteral("AS_GetParams(ProviderName string) object"),
        QStringLiteral("AS_GetRecords(ProviderName string, Count? integer, Params? object, CommandText? string) object"),
        QStringLiteral("AS_DataRequest(ProviderName string, Count? integer) object"),
        QStringLiteral("AS_RowRequest(ProviderName string, Params? object, CommandText? string) object"),
        QStringLiteral("AS_Execute(ProviderName string, Params? object, CommandText? string) object"),
        QStringLiteral("AS_ApplyUpdates(ProviderName string, Delta object, MaxErrors? integer) object"),
    };
    QStringList published;
    for (const server::RemoteMethod &m : server::MethodDirectory::instance().methods()) {
        QStringList params;
        // An optional parameter gets a question mark after its name: Count of type integer becomes
        // "Count? integer".
        for (const server::MethodParam &p : m.params)
            params << p.name + (p.optional ? QStringLiteral("? ") : QStringLiteral(" ")) + server::valueTypeName(p.type);
        // Without parameters the join is empty, which gives "Imprime() null".
        published << QStringLiteral("%1(%2) %3").arg(m.name, params.join(QStringLiteral(", ")), server::valueTypeName(m.result));
    }
    EXPECT_EQ(published, expected);
}

// A client that opens a connection for every request: alone, a call after
// authenticating on another connection is refused; authenticating first in
// the same batch serves it, connection after connection.
TEST_F(ServerSessions, AConnectionPerRequestClientAuthenticatesInTheSameBatch)
{
    // The single row that the dsGrupos provider has to return in both rounds below.
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    // Kept open while the other connection is refused: authentication belongs to one connection
    // and does not carry over to a second one from the same client.
    auto authenticated = connectClient(server.port());
    auto alone = connectClient(server.port(), false);
    EXPECT_EQ(errorCodeOf(*alone, Echo, QJsonArray{QStringLiteral("x")}), server::rpc::NotAuthenticated);

    // Both requests travel as one line. Authentication has to come first, since the records
    // request depends on the session it opens.
    const QByteArray batch = "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Session.Authenticate\",\"params\":[\""
        + QByteArray(test::TestServer::AccessKey)
        + "\"]},{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"TServerMethods1.AS_GetRecords\","
          "\"params\":{\"ProviderName\":\"dsGrupos\"}}]\n";
    // Each round connects anew without authenticating, so the second cannot profit from the first.
    for (int request = 0; request < 2; ++request) {
        auto client = connectClient(server.port(), false);
        const QJsonArray answers = QJsonDocument::fromJson(client->sendRaw(batch)).array();
        ASSERT_EQ(answers.size(), 2) << request;
        EXPECT_EQ(answers.at(0).toObject().value(QLatin1String("result")), QJsonValue(true));
        // Rows are arrays of column values without names, so one row of two columns is an array
        // within an array.
        EXPECT_EQ(answers.at(1).toObject().value(QLatin1String("result")).toObject().value(QLatin1String("rows")).toArray(),
                  (QJsonArray{QJsonArray{1, QStringLiteral("PIZZAS")}}));
    }
}

TEST_F(ServerSessions, MalformedAndOversizeInputGetErrorsWhileOtherSessionsAreServed)
{
    // Connected before the bad input starts and not used until the end, where it shows that the
    // trouble on the other connection did not reach it.
    auto other = connectClient(server.port());
    auto bad = connectClient(server.port());

    // Sends one raw line and returns the error code of the answer, or 0 when the answer holds no
    // error. All lines go over the same connection, so each refusal also has to leave it usable.
    auto codeOfLine = [&](const QByteArray &line) {
        const QJsonObject response = QJsonDocument::fromJson(bad->sendRaw(line)).object();
        return response.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt();
    };
    // Only text that is not JSON at all is a ParseError. The lines after it are valid JSON of the
    // wrong shape: an empty batch, a bare number, no method, another protocol version, and params
    // that are neither array nor object.
    EXPECT_EQ(codeOfLine("{not json\n"), server::rpc::ParseError);
    EXPECT_EQ(codeOfLine("[]\n"), server::rpc::InvalidRequest);
    EXPECT_EQ(codeOfLine("42\n"), server::rpc::InvalidRequest);
    EXPECT_EQ(codeOfLine("{\"jsonrpc\":\"2.0\",\"id\":1}\n"), server::rpc::InvalidRequest);
    EXPECT_EQ(codeOfLine("{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"TServerMethods1.EchoString\"}\n"),
              server::rpc::InvalidRequest);
    EXPECT_EQ(codeOfLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TServerMethods1.EchoString\",\"params\":5}\n"),
              server::rpc::InvalidRequest);

    // A notification is carried out and not answered; a batch gets one answer per request with an id.
    const QByteArray batch =
        bad->sendRaw("{\"jsonrpc\":\"2.0\",\"method\":\"TServerMethods1.EchoString\",\"params\":[\"n\"]}\n"
                     "[{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"TServerMethods1.ReverseString\",\"params\":[\"abc\"]},"
                     "{\"jsonrpc\":\"2.0\",\"method\":\"TServerMethods1.EchoString\",\"params\":[\"n\"]},"
                     "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"Nope\"}]\n",
                     60000);
    const QJsonArray answers = QJsonDocument::fromJson(batch).array();
    // Of the three requests in the batch the middle one has no id, so only 7 and 8 are answered.
    // The unknown method of request 8 does not spoil the result of request 7.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0).toObject().value(QLatin1String("result")).toString(), QStringLiteral("cba"));
    EXPECT_EQ(answers.at(1).toObject().value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt(),
              server::rpc::MethodNotFound);

    // A line over the limit is refused and that connection closed.
    const QByteArray huge(server::rpc::MaxLineBytes + 1024, 'x');
    const QJsonObject refusal = QJsonDocument::fromJson(bad->sendRaw(huge, 120000)).object();
    EXPECT_EQ(refusal.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt(),
              server::rpc::RequestTooLarge);
    // After the refusal nothing more can be read from this connection.
    EXPECT_THROW(bad->readLine(5000), RpcError);

    EXPECT_EQ(other->call(Echo, QJsonArray{QStringLiteral("served")}).toString(), QStringLiteral("served"));
}

TEST_F(ServerSessions, AClientThatLeavesMidRequestHarmsNoOtherSession)
{
    auto other = connectClient(server.port());
    {
        // The first request is complete and gives this session a module and a database connection.
        // The second breaks off inside the method name. When the block ends, the client is
        // destroyed and the connection drops with that half line still pending.
        auto leaving = connectClient(server.port());
        leaving->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TServerMethods1.ValorAdiantamento\",\"params\":[1]}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"TServerMethods1.Valor",
                         60000);
    }
    EXPECT_EQ(other->call(QStringLiteral("TServerMethods1.ValorAdiantamento"), QJsonArray{1}).toDouble(), 0.0);
    // The fixture and the other session remain; the connection of the client that left has been
    // given back.
    EXPECT_TRUE(waitForAttachments(db, 2));
}

TEST(ServerWithoutDatabase, EveryCallFailsWithTheDatabaseErrorUntilTheDatabaseAppears)
{
    // Nothing exists at this path yet. The server starts all the same, because the database is
    // first needed when a session creates its module.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.fdb"));
    test::TestServer server(test::moduleConfigFor(path));
    auto client = connectClient(server.port());

    // Echo needs no data, but the call needs the module, and that can't be created without its
    // database.
    const QString first = errorOf(*client, Echo, QJsonArray{QStringLiteral("x")});
    EXPECT_NE(first, QStringLiteral("<no error>"));
    // The wording depends on the database client, so either the file name or the general I/O error
    // will do.
    EXPECT_TRUE(first.contains(QStringLiteral("later.fdb")) || first.contains(QStringLiteral("I/O error")))
        << first.toStdString();
    // A second call on the same session fails again, and as an error of the system rather than of
    // the request.
    EXPECT_EQ(errorCodeOf(*client, QStringLiteral("TServerMethods1.NomePC"), QJsonValue()), server::rpc::SystemError);

    test::TestDatabase source;
    // QFile::copy refuses to overwrite, so this also shows that the failed calls did not leave a
    // file at the path.
    ASSERT_TRUE(QFile::copy(source.path(), path));
    // The same client goes on without reconnecting: a failed creation of the module is not final,
    // and the next call tries again.
    EXPECT_EQ(client->call(Echo, QJsonArray{QStringLiteral("back")}).toString(), QStringLiteral("back"));
}

} // namespace
