// The session's fast JSON path (simdjson reading the request line, answers
// written straight into their text) against Qt's reader and writer, which
// the sessions used before it: every line gets the same answer, byte for
// byte, whichever path reads it. The lines are answered by real sessions
// whose module works on a real database, so the methods echo what they
// were given.

#include "server/JsonRpc.h"
#include "server/JsonWriter.h"
#include "server/RequestDispatcher.h"
#include "server/RequestReader.h"
#include "server/SessionState.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <limits>

using namespace comanda;
using namespace comanda::server;

namespace {

constexpr const char *Key = "json-path-test-key";

// Two authenticated sessions on one database: one reads and writes with
// the fast path, the other with Qt's.
class JsonPath : public ::testing::Test {
protected:
    // Fills config_ before the sessions are constructed from it. The two get the same
    // configuration and key and differ only in number and peer, so a difference between their
    // answers comes from the codec and not from the setup. A fatal failure here keeps gtest from
    // running the test body.
    void SetUp() override
    {
        config_.database = {db_.path(), test::TestDatabase::user(), test::TestDatabase::password()};
        fast_ = std::make_unique<SessionState>(1, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:1"), config_, Key);
        qt_ = std::make_unique<SessionState>(2, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:2"), config_, Key);
        ASSERT_TRUE(fast_->authenticate(QString::fromLatin1(Key)));
        ASSERT_TRUE(qt_->authenticate(QString::fromLatin1(Key)));
    }

    // The answer of each path; the test compares them.
    QByteArray fast(const QByteArray &line) { return RequestDispatcher::handleLine(*fast_, line, rpc::Codec::Fast); }
    // Each session sees only the lines given to its own helper. Whatever a line leaves behind,
    // such as an opened provider, is therefore alike in both only as long as every line goes
    // through both helpers in the same order.
    QByteArray qt(const QByteArray &line) { return RequestDispatcher::handleLine(*qt_, line, rpc::Codec::Qt); }

    // Members are destroyed in reverse order, so the sessions end before the database they worked
    // on. Keep the database declared ahead of them.
    test::TestDatabase db_;
    ModuleConfig config_;
    std::unique_ptr<SessionState> fast_;
    std::unique_ptr<SessionState> qt_;
};

QByteArray call(const QByteArray &id, const QByteArray &method, const QByteArray &params)
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}";
}

QByteArray echo(const QByteArray &params)
{
    return call("1", "TServerMethods1.EchoString", params);
}

// Wraps inner in depth arrays: nested(3, "1") gives [[[1]]]. Passed to echo, the outermost array
// is the parameter list itself, so the argument is one level shallower, and the request's own
// object adds a level around it all.
QByteArray nested(int depth, const QByteArray &inner)
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

struct Case {
    const char *what;
    QByteArray line;
    // True means that the reader returns a request for the line, not that the request is a good
    // one: an empty object and a method given as a number are both true, and whatever they are
    // answered is compared like the rest.
    bool fast; // the fast path reads it (otherwise Qt's reader does)
};

// The cases run in this order on the same two sessions, so what a provider case leaves open is
// there for the ones after it. Put a new case where that does not change what its neighbours find.
std::vector<Case> cases()
{
    return {
        // numbers at the edges, as ids (which come back as read) and as arguments
        {"id 0", call("0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id -0", call("-0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id -0.0 (Qt reads a whole zero)", call("-0.0", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id 0.0", call("0.0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1.0", call("1.0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1.5", call("1.5", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1E+2", call("1E+2", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1e-7", call("1e-7", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 2^53", call("9007199254740992", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 2^53 + 1", call("9007199254740993", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 2^53 + 1 as a double", call("9007199254740993.0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1e16", call("1e16", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1e18 with an exponent", call("1e18", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 9.2e18", call("9.2e18", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 9.3e18 (beyond 64 bits)", call("9.3e18", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id -9.2e18", call("-9.2e18", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 2^63 as a double", call("9223372036854775808.0", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1e18 written whole", call("1000000000000000000", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id int64 max", call("9223372036854775807", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id int64 min", call("-9223372036854775808", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id int64 max + 1", call("9223372036854775808", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id int64 min - 1", call("-9223372036854775809", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id uint64 max", call("18446744073709551615", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id beyond uint64", call("18446744073709551616", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id of 30 digits", call("123456789012345678901234567890", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id 1.7976931348623157e308", call("1.7976931348623157e308", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 1e309 (out of range)", call("1e309", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id 4.9e-324", call("4.9e-324", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"id 01 (leading zero)", call("01", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id 1. (no digits)", call("1.", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id .5", call(".5", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id +1", call("+1", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"id -", call("-", "TServerMethods1.EchoString", R"(["a"])"), false},
        {"integer argument", call("2", "TServerMethods1.ValorAdiantamento", "[3]"), true},
        {"integer argument 3.0", call("2", "TServerMethods1.ValorAdiantamento", "[3.0]"), true},
        {"integer argument 3.5", call("2", "TServerMethods1.ValorAdiantamento", "[3.5]"), true},
        {"integer argument 2^31", call("2", "TServerMethods1.ValorAdiantamento", "[2147483648]"), true},
        {"integer argument -2^31 - 1", call("2", "TServerMethods1.ValorAdiantamento", "[-2147483649]"), true},
        {"integer argument 1e300", call("2", "TServerMethods1.ValorAdiantamento", "[1e300]"), true},
        {"integer argument as a text", call("2", "TServerMethods1.ValorAdiantamento", R"(["3"])"), true},
        {"number given for a text", echo("[12.5]"), true},
        // escapes and texts
        {"every escape", echo(R"(["\"\\\/\b\f\n\r\t\u0000\u001f\u007f\u00e9\u2028\uffff"])"), true},
        {"upper-case hex escapes", echo(R"(["\u00E9\uD83D\uDE00"])"), true},
        {"a surrogate pair escaped", echo(R"(["\ud83d\ude00"])"), true},
        {"raw UTF-8 of 2, 3 and 4 bytes", echo("[\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"]"), true},
        {"a noncharacter in UTF-8", echo("[\"\xef\xbf\xbe\"]"), true},
        {"raw DEL", echo("[\"a\x7f\"]"), true},
        {"a raw control character (Qt takes it)", echo("[\"a\x01z\"]"), false},
        {"a raw tab in a text", echo("[\"a\tz\"]"), false},
        {"an unknown escape", echo(R"(["\x41"])"), false},
        {"a short unicode escape", echo(R"(["\u12"])"), false},
        // lone surrogates
        {"a lone high surrogate", echo(R"(["\ud800"])"), false},
        {"a lone low surrogate", echo(R"(["\udc00"])"), false},
        {"a high surrogate before a letter", echo(R"(["\ud800x"])"), false},
        {"two high surrogates", echo(R"(["\ud800\ud800"])"), false},
        {"a lone surrogate in a key", call("1", "TServerMethods1.EchoString", R"({"Value":"a","\ud800":1})"), false},
        // invalid UTF-8
        {"a stray byte", echo("[\"a\xff\"]"), false},
        {"a lead byte without its continuation", echo("[\"\xc3(\"]"), false},
        {"an overlong encoding", echo("[\"\xc0\xaf\"]"), false},
        {"a surrogate in UTF-8", echo("[\"\xed\xa0\x80\"]"), false},
        {"a truncated sequence", echo("[\"\xe2\x82\"]"), false},
        {"beyond U+10FFFF", echo("[\"\xf4\x90\x80\x80\"]"), false},
        {"invalid UTF-8 outside a text", "{\"jsonrpc\":\"2.0\",\"id\":1,\xff\"method\":\"x\"}", false},
        // nesting depth
        {"nested 10 deep", echo(nested(10, "1")), true},
        {"nested as deep as the fast path goes", echo(nested(static_cast<int>(RequestReader::MaxFastDepth) - 2, "1")), true},
        {"nested one deeper than the fast path goes", echo(nested(static_cast<int>(RequestReader::MaxFastDepth), "1")), false},
        {"nested 1000 deep", echo(nested(1000, "1")), false},
        {"nested 3000 deep", echo(nested(3000, "1")), false},
        {"objects nested 200 deep",
         echo("[" + QByteArray(200 * 1, ' ').replace(" ", "{\"a\":") + "1" + QByteArray(200, '}') + "]"), false},
        // duplicate keys (Qt keeps the last)
        {"id given twice", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"TServerMethods1.EchoString","params":["a"]})", false},
        {"method given twice",
         R"({"jsonrpc":"2.0","id":1,"method":"Nothing","method":"TServerMethods1.EchoString","params":["a"]})", false},
        {"a named parameter given twice", call("1", "TServerMethods1.EchoString", R"({"Value":"a","Value":"b"})"), false},
        {"a key twice in an argument", call("1", "TServerMethods1.AS_GetRecords", R"(["dsSaldo",-1,{"p1":"a","p1":"b"}])"),
         false},
        // a provider's packet, written straight into the answer on the fast path
        {"a provider's rows", call("1", "TServerMethods1.AS_GetRecords", R"(["dsConsultaMesa",-1,[12]])"), true},
        {"a provider's columns only", call("1", "TServerMethods1.AS_GetRecords", R"(["dsSaldo",0,["1"]])"), true},
        {"a provider's row for a text id", call(R"("a\u00e9\ud800")", "TServerMethods1.AS_RowRequest", R"(["dsSaldo",["1"]])"),
         false},
        {"a provider's row for a number id", call("1e300", "TServerMethods1.AS_RowRequest", R"(["dsSaldo",["1"]])"), true},
        {"a provider opened by a notification",
         R"({"jsonrpc":"2.0","method":"TServerMethods1.AS_GetRecords","params":["dsSaldo",-1,["1"]]})", true},
        {"more rows of a provider without any", call("1", "TServerMethods1.AS_DataRequest", R"(["dsSaldo",5])"), true},
        {"an unknown provider", call("1", "TServerMethods1.AS_GetRecords", R"(["dsNothing"])"), true},
        {"providers in a batch",
         "[" + call("1", "TServerMethods1.AS_GetRecords", R"(["dsSaldo",-1,["1"]])") + ","
             + call("2", "TServerMethods1.AS_GetRecords", R"(["dsNothing"])") + "]",
         false},
        // the request's shape
        {"named parameters", call("1", "TServerMethods1.EchoString", R"({"Value":"b"})"), true},
        {"an unknown member",
         R"({"jsonrpc":"2.0","id":1,"x":[1,{"y":null}],"method":"TServerMethods1.EchoString","params":["a"]})", true},
        {"members in another order", R"({"params":["a"],"method":"TServerMethods1.EchoString","id":"z","jsonrpc":"2.0"})", true},
        {"a notification", R"({"jsonrpc":"2.0","method":"TServerMethods1.EchoString","params":["a"]})", true},
        {"a null id", call("null", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"an object id", call("{}", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"an array id", call("[1]", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"a boolean id", call("true", "TServerMethods1.EchoString", R"(["a"])"), true},
        {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":1,"method":"TServerMethods1.EchoString","params":["a"]})", true},
        {"method as a number", R"({"jsonrpc":"2.0","id":1,"method":5})", true},
        {"params as a text", R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":"a"})", true},
        {"params null", R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":null})", true},
        {"an unknown method", call("1", "TServerMethods1.Nothing", "[]"), true},
        {"an empty object", "{}", true},
        {"white space around and inside",
         " \t{ \"jsonrpc\" : \"2.0\" , \"id\" : 1 , \"method\" : \"TServerMethods1.EchoString\" , "
         "\"params\" : [ \"a\" ] }\t ",
         true},
        {"a byte order mark first", "\xef\xbb\xbf" + echo(R"(["a"])"), false},
        {"something after the object", echo(R"(["a"])") + "x", false},
        {"a second object after it", echo(R"(["a"])") + "{}", false},
        {"a batch", "[" + echo(R"(["a"])") + "," + echo(R"(["b"])") + "]", false},
        {"a bare number", "42", false},
        {"a bare text", "\"x\"", false},
        {"true", "true", false},
        {"not closed", R"({"jsonrpc":"2.0","id":1)", false},
        {"a trailing comma", R"({"jsonrpc":"2.0","id":1,})", false},
        {"single quotes", R"({'jsonrpc':'2.0'})", false},
        {"a long text beyond the fast path's size", echo("[\"" + QByteArray(RequestReader::MaxFastLineBytes, 'x') + "\"]"),
         false},
        {"a text just within it", echo("[\"" + QByteArray(RequestReader::MaxFastLineBytes - 100, 'y') + "\"]"), true},
    };
}

} // namespace

// Makes two checks for each line. Equal answers alone would also come from a fast path that left
// everything to Qt's reader, so the second check pins which lines the fast reader takes itself. It
// has to read the line once more for that, because handleLine gives back only the answer.
TEST_F(JsonPath, EveryLineGetsTheAnswerQtsPathGives)
{
    for (const Case &c : cases()) {
        EXPECT_EQ(fast(c.line), qt(c.line)) << c.what;
        EXPECT_EQ(fast_->requestReader().read(c.line).has_value(), c.fast) << c.what;
    }
}

TEST_F(JsonPath, MutatedLinesGetTheAnswerQtsPathGives)
{
    // Random bytes changed, dropped or doubled in requests of every kind:
    // whatever the result, both paths answer it alike.
    const QList<QByteArray> seeds{
        echo(R"(["Mesa 12: 2 x pizza, \"borda\" \\ \u00e9\ud83d\ude00"])"),
        call("7", "TServerMethods1.ValorAdiantamento", "[3]"),
        call("\"x\"", "TServerMethods1.AS_GetRecords", R"(["dsSaldo",-1,{"p1":"1001"}])"),
        call("1.5e3", "TServerMethods1.EchoString", R"({"Value":[1,-0,2.5e-3,true,null,{"a":{}}]})"),
    };
    const QByteArray alphabet = QByteArrayLiteral("{}[]\",:\\u0d8e.-+eE 19aztn\x01\x7f\xc3\xa9\xed\xff");
    // The fixed seed makes each run produce the same 20000 lines, so a line that fails once fails
    // again on the next run.
    QRandomGenerator random(20261218);
    int fastOnes = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray line = seeds.at(random.bounded(seeds.size()));
        // Makes one, two or three edits, each on the result of the one before. The shortest seed
        // is far longer than three bytes, so the line cannot become empty and bounded() below has
        // a range to draw from.
        for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
            const auto at = random.bounded(line.size());
            const char byte = alphabet.at(random.bounded(alphabet.size()));
            switch (random.bounded(3)) {
            case 0:
                line[at] = byte;
                break;
            case 1:
                line.remove(at, 1);
                break;
            default:
                // Goes in before the byte at that place, so the last byte stays last. A second
                // closing brace still comes about when a } is inserted in front of the final one.
                line.insert(at, byte);
            }
        }
        if (line.contains('\n'))
            continue;
        ASSERT_EQ(fast(line), qt(line)) << line.toStdString();
        fastOnes += fast_->requestReader().read(line).has_value() ? 1 : 0;
    }
    // Lines the fast reader leaves alone are read by Qt's reader on both sides, which compares
    // that reader with itself. More than 100 of the 20000 lines have to be taken by the fast one,
    // or the loop would have shown little.
    EXPECT_GT(fastOnes, 100) << "the fast path read too few of the lines to be compared";
}

TEST(JsonWriter, WritesWhatQtsCompactWriterWrites)
{
    // Values as the methods return them: every character below 128, texts
    // beyond, and numbers at the edges held as integers and as doubles.
    QJsonArray values;
    QString ascii;
    for (char16_t c = 0; c < 128; ++c)
        ascii += QChar(c);
    values.append(ascii);
    values.append(QStringLiteral("é € \U0001F600 \u2028 \uFFFF"));
    // Negative zero, 2^53 and the next double after it (9007199254740994), the extreme magnitudes,
    // and infinity and NaN, for which JSON has no number, are the forms two writers could disagree
    // on. The literal 18446744073709551615.0 has no exact double and becomes 2^64,
    // 18446744073709551616.
    for (const double d : {0.0, -0.0, 1.0, -1.0, 0.1, 1.5, 45.9, 1e-7, 1e15, 1e16, 1e21, 9007199254740992.0, 9007199254740994.0,
                           1.7976931348623157e308, 4.9e-324, 18446744073709551615.0, -123456.789,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        values.append(d);
    // These are handed over as integers. 9007199254740993 is 2^53 + 1, the first whole number that
    // no double can hold: a writer that went through a double would give 9007199254740992 for it,
    // and 9223372036854775808 for the largest qint64.
    for (const qint64 n : {qint64{0}, qint64{-1}, qint64{2147483647}, qint64{9007199254740993}, qint64{1000000000000000000},
                           std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()})
        values.append(n);
    values.append(true);
    values.append(false);
    values.append(QJsonValue::Null);
    values.append(QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a\"\n"), QJsonArray{}}, {QString(), QJsonObject{}}});
    for (const QJsonValue value : values) {
        const QJsonObject message{{QStringLiteral("result"), value}};
        EXPECT_EQ(rpc::encode(message, rpc::Codec::Fast), rpc::encode(message, rpc::Codec::Qt))
            << rpc::encode(message, rpc::Codec::Qt).toStdString();
    }
}

// A QString can hold half a surrogate pair, which UTF-8 cannot express. Both writers must put
// U+FFFD, the bytes ef bf bd, for each such half. The expected bytes are spelled out, so the two
// writers are held to this result and not just to each other.
TEST(JsonWriter, LoneSurrogatesComeOutAsReplacementCharacters)
{
    // D83D followed by DE00 is a pair and becomes one four-byte character. The same two units the
    // other way round are two lone halves, so they give two replacement characters, six bytes
    // between the quotes.
    const struct {
        QString text;
        QByteArray expected;
    } cases[] = {
        {QString(QChar(0xD800)), "\"\xef\xbf\xbd\""},
        {QString(QChar(0xDC00)) + QLatin1Char('x'), "\"\xef\xbf\xbdx\""},
        {QString(QChar(0xD83D)) + QString(QChar(0xDE00)), "\"\xf0\x9f\x98\x80\""},
        {QString(QChar(0xDE00)) + QString(QChar(0xD83D)), "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto &c : cases) {
        QByteArray out;
        rpc::appendJson(out, c.text);
        EXPECT_EQ(out, c.expected);
        // Qt's JSON document holds an object or an array at its top, so this side writes the text
        // inside an array and the expected bytes get the brackets around them.
        EXPECT_EQ(rpc::encode(QJsonArray{c.text}, rpc::Codec::Qt), '[' + c.expected + ']');
    }
}
