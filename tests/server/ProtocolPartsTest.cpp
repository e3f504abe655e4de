// The pure parts of the protocol, without a server, a socket or a database:
// binding a call's arguments to a method's declared parameters, splitting a
// connection's bytes into request lines, and the answers of batches.

#include "server/JsonRpc.h"
#include "server/LineReader.h"
#include "server/MethodDirectory.h"
#include "server/RequestDispatcher.h"
#include "server/SessionState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

using namespace comanda;
using namespace comanda::server;

namespace {

// Turns the inputs and results of the protocol code into short texts, so that tables of cases can
// compare them. json() makes the params value, and bound() passes it to MethodDirectory and
// returns either the bound array or the refusal's message. readAll() feeds byte pieces to a
// LineReader and drains it after each piece. request() and notification() build entries that
// RequestDispatcher runs on a SessionState, and summary() shortens the answer to ids and codes.
// Reader and session keep state between calls, so the table loops make a new one per row and check
// its state after the call.
QJsonValue json(const char *text)
{
    // Undefined is also what QJsonObject gives for an absent key, so this stands for a call
    // without "params". It is distinct from the text null, which yields a JSON null.
    if (std::strlen(text) == 0)
        return QJsonValue::Undefined;
    // The brackets allow a bare value such as null or "a", which is then taken out as element 0.
    // Text that does not parse gives an empty array and so Undefined: a typo in a case would look
    // like params left out.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QString compact(const QJsonValue &value)
{
    // QJsonDocument takes an array or an object at its top, so the value is wrapped in an array
    // and the outer brackets are cut off again: "a" is written as ["a"] and comes back as "a". An
    // array value keeps its own brackets, and Undefined comes out as null.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A method with a parameter of every type; the last two may be left out.
RemoteMethod everyType()
{
    RemoteMethod method;
    method.name = QStringLiteral("EveryType");
    // The order here is the order of positional arguments and of the bound result, so the expected
    // texts below depend on it. The optional parameters stand last, which lets a positional call
    // leave them out.
    method.params = {
        {QStringLiteral("Texto"), ValueType::Text},       {QStringLiteral("Numero"), ValueType::Integer},
        {QStringLiteral("Valor"), ValueType::Float},      {QStringLiteral("Sim"), ValueType::Boolean},
        {QStringLiteral("Dados"), ValueType::Json, true}, {QStringLiteral("Extra"), ValueType::Text, true},
    };
    return method;
}

// The bound arguments as one JSON array text, or the refusal's message.
QString bound(const RemoteMethod &method, const QJsonValue &params)
{
    // Success and refusal both come back as text, so one comparison per case covers either
    // outcome. Only ProtocolError is caught; another exception would fail the test.
    try {
        QJsonArray args;
        for (const QJsonValue &arg : MethodDirectory::bindArguments(method, params))
            args.append(arg);
        return compact(args);
    } catch (const ProtocolError &e) {
        // EXPECT rather than ASSERT: ASSERT returns without a value and would not compile in a
        // function returning QString. After a wrong code the message is still returned and
        // compared.
        EXPECT_EQ(e.code(), rpc::InvalidParams);
        return e.message();
    }
}

} // namespace

// Named arguments must come out in declared order whatever order they were sent in: Extra, sent
// first, ends up sixth, and Dados, left out, becomes null. When several things are wrong the first
// missing parameter in declared order is reported, so an object with Texto and the unknown Mesa is
// refused for Numero.
TEST(ArgumentBinding, EveryParameterTypePositionalNamedMissingAndExtra)
{
    // The integer rows sit on the edges of 32 bits: -2147483648 is the least value and is
    // accepted, while 2147483648 is one past the greatest and is refused. No type is converted to
    // another, so "2" is no integer and 1 is no boolean.
    const struct {
        const char *what;
        const char *params; // the call's "params" (empty: left out)
        const char *expected; // the bound arguments, or the refusal
    } cases[] = {
        // positional
        {"all, in order", R"(["a", 2, 1.5, true, {"k": 1}, "x"])", R"(["a",2,1.5,true,{"k":1},"x"])"},
        {"optional ones left out", R"(["a", 2, 1.5, false])", R"(["a",2,1.5,false,null,null])"},
        {"one optional given", R"(["a", 2, 3, true, [1]])", R"(["a",2,3,true,[1],null])"},
        {"a required one left out", R"(["a", 2, 1.5])", "Invalid params: Sim is missing"},
        {"one too many", R"(["a", 2, 1.5, true, 1, "x", 7])", "Invalid params: EveryType takes 6 parameter(s), 7 given"},
        {"an empty array", "[]", "Invalid params: Texto is missing"},
        // named, in any letter case
        {"named", R"({"texto": "a", "NUMERO": -3, "Valor": 0, "sim": true})", R"(["a",-3,0,true,null,null])"},
        {"named, optional given", R"({"Extra": "e", "Texto": "a", "Numero": 1, "Valor": 2, "Sim": false})",
         R"(["a",1,2,false,null,"e"])"},
        {"named, one missing", R"({"Texto": "a", "Numero": 1, "Valor": 2})", "Invalid params: Sim is missing"},
        {"named, one unknown", R"({"Texto": "a", "Numero": 1, "Valor": 2, "Sim": true, "Mesa": 12})",
         "Invalid params: EveryType has no parameter Mesa"},
        {"named, a missing one is named before an unknown one", R"({"Texto": "a", "Mesa": 12})",
         "Invalid params: Numero is missing"},
        // no parameters at all
        {"params left out", "", "Invalid params: Texto is missing"},
        {"params null", "null", "Invalid params: Texto is missing"},
        {"params a string", R"("a")", "Invalid params: params must be an array or an object"},
        // each type refuses what is not of it
        {"text given a number", R"([1, 2, 1.5, true])", "Invalid params: Texto must be a string"},
        {"integer given text", R"(["a", "2", 1.5, true])", "Invalid params: Numero must be an integer"},
        {"integer given a fraction", R"(["a", 2.5, 1.5, true])", "Invalid params: Numero must be a 32-bit integer"},
        {"integer past 32 bits", R"(["a", 2147483648, 1.5, true])", "Invalid params: Numero must be a 32-bit integer"},
        {"integer at its least", R"(["a", -2147483648, 1.5, true])", R"(["a",-2147483648,1.5,true,null,null])"},
        {"number given text", R"(["a", 2, "1,5", true])", "Invalid params: Valor must be a number"},
        {"boolean given a number", R"(["a", 2, 1.5, 1])", "Invalid params: Sim must be true or false"},
        {"boolean given text", R"(["a", 2, 1.5, "true"])", "Invalid params: Sim must be true or false"},
        {"JSON takes anything", R"(["a", 2, 1.5, true, "texto"])", R"(["a",2,1.5,true,"texto",null])"},
        {"an optional text given a number", R"(["a", 2, 1.5, true, null, 5])", "Invalid params: Extra must be a string"},
    };
    const RemoteMethod method = everyType();
    for (const auto &c : cases)
        EXPECT_EQ(bound(method, json(c.params)), QString::fromUtf8(c.expected)) << c.what;
}

TEST(ArgumentBinding, AMethodWithoutParametersTakesNoneAndRefusesAny)
{
    // The values are matched by position to the members of RemoteMethod, so a member added in the
    // middle of that type would shift them.
    const RemoteMethod none{QStringLiteral("NomePC"), {}, ValueType::Text, Shape::Plain, {}, nullptr};
    // Left out, null, an empty array and an empty object must all bind to an empty list. A surplus
    // positional argument is refused by count, a named one by its name.
    const struct {
        const char *params;
        const char *expected;
    } cases[] = {
        {"", "[]"},
        {"null", "[]"},
        {"[]", "[]"},
        {"{}", "[]"},
        {"[1]", "Invalid params: NomePC takes 0 parameter(s), 1 given"},
        {R"({"x": 1})", "Invalid params: NomePC has no parameter x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bound(none, json(c.params)), QString::fromUtf8(c.expected)) << c.params;
}

namespace {

struct ReaderCase {
    const char *what;
    // Counts the bytes of a line without its line end: ten bytes and CR LF still fit a limit of
    // 10.
    qsizetype limit;
    QList<QByteArray> pieces; // as the bytes arrive
    QList<QByteArray> lines; // the lines given, in order
    // What overLimit() must say once the last piece has been read.
    bool overLimit;
};

// Every line the reader gives, reading after each piece; half of the
// pieces go through room() and commit(), as a session reads.
QList<QByteArray> readAll(LineReader &reader, const QList<QByteArray> &pieces)
{
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Alternating by index makes a line that spans pieces cross both ways of filling the
        // buffer: of "o", "n", "e\n" the middle one is written through room().
        if (i % 2 == 0) {
            reader.append(pieces[i]);
        } else {
            // Asks for 16 bytes more than will be written, so that commit() must count the bytes
            // really written and not the room requested.
            char *room = reader.room(pieces[i].size() + 16);
            std::memcpy(room, pieces[i].constData(), static_cast<size_t>(pieces[i].size()));
            reader.commit(pieces[i].size());
        }
        // The loop tests whether there is a line, not whether it has content, so a blank line
        // wrongly given would show up in the result. It ends both when no whole line is left and
        // when the limit is passed; overLimit() tells these apart.
        while (std::optional<QByteArray> line = reader.nextLine())
            lines << *line;
    }
    return lines;
}

} // namespace

TEST(LineReader, SplitsLinesHoweverTheBytesArriveAndStopsAtTheFirstLineOverTheLimit)
{
    const QByteArray ten(10, 'x');
    // A CR after ten bytes may still begin a line end, so eleven bytes are held without passing
    // the limit of 10, whereas a z in its place passes it at once. Passing the limit is final:
    // after three pieces of "xxxx" make 12 bytes, the later line feed and "c" give no line.
    const ReaderCase cases[] = {
        {"one line", 64, {"{\"a\":1}\n"}, {"{\"a\":1}"}, false},
        {"CR LF ends a line too", 64, {"one\r\ntwo\n"}, {"one", "two"}, false},
        {"a CR alone stays in the line", 64, {"o\rne\n"}, {"o\rne"}, false},
        {"blank and white lines are skipped", 64, {"\n\r\n  \t\none\n\n"}, {"one"}, false},
        {"nothing before its line feed", 64, {"one"}, {}, false},
        {"a line in three pieces", 64, {"o", "n", "e\n"}, {"one"}, false},
        {"CR and LF in two pieces", 64, {"one\r", "\ntwo\n"}, {"one", "two"}, false},
        {"two lines and a part in one piece", 64, {"a\nb\nc", "d\n"}, {"a", "b", "cd"}, false},
        {"exactly the limit", 10, {ten + "\n"}, {ten}, false},
        {"exactly the limit with CR LF", 10, {ten + "\r\n"}, {ten}, false},
        {"the limit and a CR still waiting for its LF", 10, {ten + "\r"}, {}, false},
        {"the limit and a CR, then its LF", 10, {ten + "\r", "\n"}, {ten}, false},
        {"one over the limit, whole", 10, {ten + "y\n"}, {}, true},
        {"one over the limit, no line feed yet", 10, {ten, "y"}, {}, true},
        {"the limit and a byte that is no CR", 10, {ten + "z"}, {}, true},
        {"lines before a long one are given, none after", 10, {"a\nb\n" + ten + ten + "\nc\n"}, {"a", "b"}, true},
        {"a long line in many pieces", 10, {"xxxx", "xxxx", "xxxx", "\nc\n"}, {}, true},
    };
    for (const ReaderCase &c : cases) {
        // A new reader per case, since one that has passed its limit gives no more lines.
        LineReader reader(c.limit);
        // This reads the pieces, so it has to come before the check of overLimit().
        EXPECT_EQ(readAll(reader, c.pieces), c.lines) << c.what;
        EXPECT_EQ(reader.overLimit(), c.overLimit) << c.what;
    }
}

TEST(LineReader, ANewLimitHoldsForTheLinesNotReadYet)
{
    LineReader reader(4);
    reader.append("abcd\n");
    EXPECT_EQ(reader.nextLine(), std::optional<QByteArray>("abcd"));
    // The reader is empty here, and the higher limit applies to the bytes that follow: eight fit,
    // and the nine of "abcdefghi" do not.
    reader.setLimit(8);
    reader.append("abcdefgh\nabcdefghi\n");
    EXPECT_EQ(reader.nextLine(), std::optional<QByteArray>("abcdefgh"));
    // A missing line could also mean that more bytes are awaited, so the next check is needed to
    // show that the limit was the cause.
    EXPECT_EQ(reader.nextLine(), std::nullopt);
    EXPECT_TRUE(reader.overLimit());
}

namespace {

// Sessions are created with this key, and it is pasted into JSON without escaping, so it must hold
// no quotes or backslashes.
constexpr const char *Key = "a-key-long-enough-for-tests";

// The answer line as "id:ok" or "id:code" per response ("[...]" for a
// batch), empty when nothing is answered.
QString summary(const QByteArray &answer)
{
    if (answer.isEmpty())
        return {};
    // An answer, a batch's included, must be one line: a single line feed, at its very end. A line
    // feed inside would split it for a client that reads by lines.
    EXPECT_TRUE(answer.endsWith('\n') && answer.count('\n') == 1) << answer.constData();
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    const auto one = [](const QJsonObject &response) {
        // compact() keeps the id's type visible: 7 stays 7 and the string a keeps its quotes. An
        // absent id reads as null, just like one that is null.
        const QString id = compact(response.value(QLatin1String("id")));
        if (response.contains(QLatin1String("error")))
            return id + QLatin1Char(':')
                + QString::number(response.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt());
        return id + QStringLiteral(":ok");
    };
    // A lone response gets no brackets, which separates a refusal of the whole line, null:-32600,
    // from a batch with one refused entry, [null:-32600].
    if (doc.isObject())
        return one(doc.object());
    QStringList parts;
    for (const QJsonValue &response : doc.array())
        parts << one(response.toObject());
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The params text is inserted as raw JSON and must be valid by itself; nullptr leaves the member
// out. No line feed is added, because the dispatcher is handed lines already split.
QByteArray request(int id, const char *method, const char *params = nullptr)
{
    QByteArray text = QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"method":")" + method + '"';
    if (params)
        text += QByteArray(R"(,"params":)") + params;
    return text + '}';
}

// Having no id is what makes this a notification in JSON-RPC, so nothing may be answered to it,
// not even an error.
QByteArray notification(const char *method, const char *params)
{
    return QByteArray(R"({"jsonrpc":"2.0","method":")") + method + R"(","params":)" + params + '}';
}

} // namespace

TEST(BatchAnswers, EachRequestIsAnsweredInOrderAndBeforeTheKeyTheFirstFailureEndsTheBatch)
{
    const QByteArray key = QByteArray("[\"") + Key + "\"]";
    const QByteArray authenticate = request(1, "Session.Authenticate", key.constData());
    QByteArray tooMany = "[";
    // Runs to one entry more than the limit, the smallest batch that must be refused as a whole.
    for (int i = 0; i < rpc::MaxBatchEntries + 1; ++i)
        tooMany += (i ? "," : "") + request(i, "Server.Status");
    tooMany += ']';

    // With the status call placed before the key, the first entry gets -32001 and the batch stops.
    // The valid key behind it is not processed, which authenticatedAfter being false proves. For a
    // failed notification that flag is the only visible sign, as its answer is empty.
    const struct {
        const char *what;
        bool authenticated; // the session has shown the key before the line
        QByteArray line;
        const char *answer; // summary(): empty when nothing is answered
        bool authenticatedAfter;
    } cases[] = {
        {"one request", true, request(7, "Server.Status"), "7:ok", true},
        {"the key, then the status, in one batch", false, '[' + authenticate + ',' + request(2, "Server.Status") + ']',
         "[1:ok,2:ok]", true},
        {"the status before the key ends the batch", false, '[' + request(1, "Server.Status") + ',' + authenticate + ']',
         "[1:-32001]", false},
        {"a wrong key ends the batch", false, '[' + request(1, "Session.Authenticate", R"(["wrong"])") + ',' + authenticate + ']',
         "[1:-32002]", false},
        {"notifications are carried out, not answered", false, '[' + notification("Session.Authenticate", key.constData()) + ']',
         "", true},
        {"a notification's failure before the key still ends the batch", false,
         '[' + notification("Server.Status", "[]") + ',' + authenticate + ']', "", false},
        {"after the key a failure does not end the batch", true,
         '[' + request(1, "TServerMethods1.Nothing") + ',' + request(2, "Server.PrintPending", R"(["12"])") + ','
             + request(3, "Server.Status") + ']',
         "[1:-32601,2:-32602,3:ok]", true},
        {"entries that are no requests", true, "[1, \"x\"]", "[null:-32600,null:-32600]", true},
        {"entries that are no requests, before the key", false, "[1, \"x\"]", "[null:-32600]", false},
        {"an empty batch", true, "[]", "null:-32600", true},
        {"a batch over the limit", true, tooMany, "null:-32600", true},
        {"not JSON", true, "[{\"jsonrpc\"", "null:-32700", true},
        {"a bare number", true, "42", "null:-32600", true},
        {"string ids come back as given", true, R"({"jsonrpc":"2.0","id":"a","method":"Server.Status"})", "\"a\":ok", true},
        {"a request without jsonrpc 2.0", true, R"({"id":3,"method":"Server.Status"})", "3:-32600", true},
        {"params of the wrong kind", true, R"({"jsonrpc":"2.0","id":4,"method":"Server.Status","params":5})", "4:-32600", true},
        {"status takes no parameters", true, request(5, "Server.Status", "[1]"), "5:-32602", true},
    };
    ModuleConfig config;
    quint64 id = 0;
    for (const auto &c : cases) {
        // Handling a line can authenticate the session, so a shared one would carry the key from
        // one case into the next.
        SessionState session(++id, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:5000"), config, Key);
        if (c.authenticated) {
            // ASSERT leaves the whole test here, because a case that needs an authenticated
            // session would mean nothing without it.
            ASSERT_TRUE(session.authenticate(QString::fromLatin1(Key)));
        }
        // Has to run before the two checks below, which look at the state this call leaves in the
        // session.
        EXPECT_EQ(summary(RequestDispatcher::handleLine(session, c.line)), QString::fromUtf8(c.answer)) << c.what;
        EXPECT_EQ(session.isAuthenticated(), c.authenticatedAfter) << c.what;
        EXPECT_FALSE(session.hasModule()) << c.what << ": no call here needs the database";
    }
}

TEST(BatchAnswers, TheLimitsMessagesNameTheirConstants)
{
    // The sizes are written out in the expected texts, so a changed limit fails here until the
    // text is changed too.
    EXPECT_EQ(rpc::tooLargeMessage(), QStringLiteral("Request too large: a request line may hold at most 16 MiB"));
    EXPECT_EQ(rpc::tooLongBeforeAuthenticationMessage(),
              QStringLiteral("Invalid request: a line may hold at most 64 KiB before authentication"));
    // The text uses the largest unit that divides the size without a remainder: 1536 is one and a
    // half KiB and stays in bytes, while 1 MiB plus 1 KiB becomes 1025 KiB.
    const struct {
        qsizetype bytes;
        const char *text;
    } sizes[] = {{16 * 1024 * 1024, "16 MiB"}, {64 * 1024, "64 KiB"}, {1536, "1536 bytes"}, {1024 * 1024 + 1024, "1025 KiB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(rpc::sizeText(s.bytes), QString::fromUtf8(s.text)) << s.bytes;
}
