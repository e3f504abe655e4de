// What a client can send without exhausting the server or disturbing the
// other tablets, over real sockets: giant batches, a client that never reads
// its answers, lines at the length limit, texts that cannot be sent back or
// logged as they came.

#include "RpcClient.h"
#include "server/JsonRpc.h"
#include "support/LogCapture.h"
#include "support/RawClient.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using comanda::client::RpcClient;
using namespace comanda;

namespace {

const QString Echo = QStringLiteral("TServerMethods1.EchoString");
const QByteArray Discover = R"({"jsonrpc":"2.0","id":1,"method":"rpc.discover"})";
const QByteArray EchoRequest = R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":["x"]})";

QByteArray batchOf(const QByteArray &entry, qsizetype count)
{
    QByteArray line;
    line.reserve((entry.size() + 1) * count + 2);
    line += '[';
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            line += ',';
        line += entry;
    }
    line += "]\n";
    return line;
}

// The memory of the process (the server, and the clients of the tests) in
// MiB: "VmRSS" now, "VmHWM" the most it has held so far.
long memoryMiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong() / 1024;
    }
    return -1;
}

int errorCode(const QJsonValue &response)
{
    return response.toObject().value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt();
}

class ServerLimits : public ::testing::Test {
protected:
    test::TestDatabase db;
    test::TestServer server{test::moduleConfigFor(db.path())};
};

struct BatchCase {
    const char *name;
    bool authenticated;
    QByteArray line;
    int answers; // entries of the answer array; 0: one error object for the whole line
    int firstCode; // the error code of the first answer; 0 for a result
};

// Every case together grows the process by far less than this (the batches
// of 8,000,000 entries grew it by 6.9 GB before batches had a limit).
constexpr long MemoryBoundMiB = 400;

TEST_F(ServerLimits, GiantBatchesGetOneRefusalOrAnswersOfBoundedSizeWhileOthersAreServed)
{
    const QByteArray authenticate = R"({"jsonrpc":"2.0","id":0,"method":"Session.Authenticate","params":[")"
        + QByteArray(test::TestServer::AccessKey) + R"("]})";
    const BatchCase cases[] = {
        {"8,000,000 non-requests after authentication", true, batchOf("1", 8'000'000), 0, server::rpc::InvalidRequest},
        {"150,000 discover calls after authentication", true, batchOf(Discover, 150'000), 0, server::rpc::InvalidRequest},
        {"1,001 calls after authentication", true, batchOf(EchoRequest, 1001), 0, server::rpc::InvalidRequest},
        {"1,000 discover calls after authentication", true, batchOf(Discover, 1000), 1000, 0},
        {"1,000 non-requests before authentication", false, batchOf("1", 1000), 1, server::rpc::InvalidRequest},
        {"700 calls before authentication (56 KB)", false, batchOf(EchoRequest, 700), 1, server::rpc::NotAuthenticated},
        {"a wrong key, then calls", false,
         "[" + QByteArray(authenticate).replace("test-access-key", "wrong") + "," + EchoRequest + "]\n", 1,
         server::rpc::AccessDenied},
        {"authentication, then a call", false, "[" + authenticate + "," + EchoRequest + "]\n", 2, 0},
    };
    auto other = test::connectClient(server.port());
    const long before = memoryMiB("VmHWM");
    for (const BatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = test::connectClient(server.port(), c.authenticated);
        const QJsonDocument answer = QJsonDocument::fromJson(client->sendRaw(c.line, 120000));
        if (c.answers == 0) {
            ASSERT_TRUE(answer.isObject());
            EXPECT_EQ(errorCode(answer.object()), c.firstCode);
            EXPECT_EQ(answer.object().value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString(),
                      QStringLiteral("Invalid request: a batch may hold at most 1000 requests"));
        } else {
            ASSERT_TRUE(answer.isArray());
            EXPECT_EQ(answer.array().size(), c.answers);
            EXPECT_EQ(errorCode(answer.array().first()), c.firstCode);
        }
        EXPECT_EQ(
            client->call(QStringLiteral("Session.Authenticate"), QJsonArray{QLatin1String(test::TestServer::AccessKey)}).toBool(),
            true);
        EXPECT_EQ(other->call(Echo, QJsonArray{QStringLiteral("served")}).toString(), QStringLiteral("served"));
    }
    EXPECT_LT(memoryMiB("VmHWM") - before, MemoryBoundMiB);
}

using test::RawClient;

TEST_F(ServerLimits, AClientThatNeverReadsIsNotReadFromUntilItReadsAndLosesNoAnswer)
{
    RawClient lazy(server.port());
    ASSERT_TRUE(lazy.connected());
    const QByteArray authenticate = R"({"jsonrpc":"2.0","id":0,"method":"Session.Authenticate","params":[")"
        + QByteArray(test::TestServer::AccessKey) + "\"]}\n";
    // Calls with answers of 16 KB each, 128 MiB of them on offer.
    const QByteArray call =
        R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":[")" + QByteArray(16384, 'x') + "\"]}\n";
    QByteArray requests = authenticate;
    while (requests.size() < 128 * 1024 * 1024)
        requests += call;

    // Send until the server stops taking requests for a whole second.
    const long before = memoryMiB("VmRSS");
    qsizetype sent = 0;
    while (sent < requests.size()) {
        const qsizetype n = lazy.send(requests, sent, 1000);
        if (n == 0)
            break;
        sent += n;
    }
    // The server reads 4 MiB of answers ahead, the sockets' buffers hold a
    // few MiB more in each direction.
    ASSERT_LT(sent, 48 * 1024 * 1024) << "the server kept reading requests whose answers were not read";
    EXPECT_LT(memoryMiB("VmRSS") - before, 64);

    // Other tablets are served meanwhile.
    auto other = test::connectClient(server.port());
    EXPECT_EQ(other->call(Echo, QJsonArray{QStringLiteral("served")}).toString(), QStringLiteral("served"));

    // Reading now: the server goes on, and every complete request is answered.
    const qsizetype expected = 1 + (sent - authenticate.size()) / call.size();
    qsizetype answers = 0;
    QByteArray pending;
    for (QByteArray got = lazy.receive(5000); !got.isEmpty(); got = lazy.receive(answers < expected ? 5000 : 300)) {
        pending += got;
        const qsizetype lastLf = pending.lastIndexOf('\n');
        answers += pending.first(lastLf + 1).count('\n');
        pending.remove(0, lastLf + 1);
    }
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(pending.isEmpty());
}

struct LineCase {
    const char *name;
    qsizetype length; // bytes before the line feed
    bool lineFeed;
    bool answered;
};

TEST_F(ServerLimits, NoLineOverTheLimitIsServedHoweverItArrives)
{
    const LineCase cases[] = {
        {"16 MiB + 1 with its line feed in one write", server::rpc::MaxLineBytes + 1, true, false},
        {"16 MiB + 1 MB with its line feed in one write", server::rpc::MaxLineBytes + 1'000'000, true, false},
        {"16 MiB + 1 without a line feed", server::rpc::MaxLineBytes + 1, false, false},
        {"exactly 16 MiB", server::rpc::MaxLineBytes, true, true},
    };
    auto other = test::connectClient(server.port());
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = test::connectClient(server.port());
        // A valid request, padded with blanks to the length.
        QByteArray line = EchoRequest;
        line += QByteArray(c.length - line.size(), ' ');
        if (c.lineFeed)
            line += '\n';
        QJsonObject answer;
        try {
            answer = QJsonDocument::fromJson(client->sendRaw(line, 60000)).object();
        } catch (const comanda::client::RpcError &e) {
            ADD_FAILURE() << e.message.toStdString();
        }
        if (c.answered) {
            EXPECT_EQ(answer.value(QLatin1String("result")).toString(), QStringLiteral("x"));
            EXPECT_EQ(client->call(Echo, QJsonArray{QStringLiteral("next")}).toString(), QStringLiteral("next"));
        } else {
            EXPECT_EQ(errorCode(answer), server::rpc::RequestTooLarge);
            EXPECT_THROW(client->readLine(5000), comanda::client::RpcError);
        }
        EXPECT_EQ(other->call(Echo, QJsonArray{QStringLiteral("served")}).toString(), QStringLiteral("served"));
    }
}

TEST_F(ServerLimits, AnswersAreValidUtf8AndClientTextsStayOnOneShortLogLine)
{
    auto client = test::connectClient(server.port());
    struct {
        const char *sent;
        QString echoed;
    } texts[] = {
        {R"(a\ud800b)", QStringLiteral("a\uFFFDb")},
        {R"(\udc00)", QStringLiteral("\uFFFD")},
        {R"(\ud83d\ude00 ok)", QStringLiteral("\U0001F600 ok")},
    };
    for (const auto &t : texts) {
        const QByteArray answer = client->sendRaw(R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":[")"
                                                  + QByteArray(t.sent) + "\"]}\n");
        EXPECT_FALSE(answer.contains("\\ud")) << answer.constData();
        QStringDecoder strict(QStringDecoder::Utf8);
        const QString decoded = strict.decode(answer);
        EXPECT_FALSE(strict.hasError()) << answer.toHex(' ').constData();
        EXPECT_EQ(QJsonDocument::fromJson(answer).object().value(QLatin1String("result")).toString(), t.echoed) << t.sent;
    }

    // A provider name holding a made-up log line, and a very long one.
    test::LogCapture log;
    const QString forged = QStringLiteral("x\n2026-12-16 10:00:00.000 info  session 9 (10.0.0.9:1): authenticated\x1b[2J");
    for (const QString &name : {forged, QString(1 << 20, QLatin1Char('y'))}) {
        EXPECT_NE(test::errorOf(*client, QStringLiteral("TServerMethods1.AS_Execute"),
                                QJsonObject{{QStringLiteral("ProviderName"), name}, {QStringLiteral("Params"), QJsonObject()}}),
                  QStringLiteral("<no error>"));
    }
    const QStringList failures = log.containing(QStringLiteral("AS_Execute failed"));
    ASSERT_EQ(failures.size(), 2) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        failures[0].contains(QStringLiteral("x\\n2026-12-16 10:00:00.000 info  session 9 (10.0.0.9:1): authenticated\\x1b[2J")))
        << failures[0].toStdString();
    for (const QString &message : failures) {
        EXPECT_FALSE(message.contains(QLatin1Char('\n')));
        EXPECT_FALSE(message.contains(QLatin1Char('\x1b')));
        EXPECT_LT(message.size(), 1000);
    }
}

} // namespace
