// Rows written straight from the engine's values into the answer's text
// against the packets built as JSON values and written by Qt's writer, the
// way answers were made before: every packet and every value comes out the
// same, byte for byte. Two modules' providers on one real database run the
// same operations in the same order, one on each path.

#include "common/Error.h"
#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "server/DataPacket.h"
#include "server/DatasetProviders.h"
#include "server/JsonRpc.h"
#include "server/JsonWriter.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

using namespace comanda;
using server::DatasetProviders;
namespace rpc = server::rpc;

namespace {

// The answer, or the failure's text.
QByteArray outcomeOf(const std::function<QByteArray()> &work)
{
    // Turns a failure into text, so that a step which has to fail is compared like one that gives
    // a packet: both paths must fail with the same message. Only Error is caught; an exception of
    // another type leaves the function and fails the test.
    try {
        return work();
    } catch (const Error &e) {
        return "failed: " + e.message().toUtf8();
    }
}

// Names one operation on a provider. Open and More use count, Open and Row use params, and run()
// ignores a value its kind has no use for. A Row step writes a count only to reach params, which
// comes after it in the braces.
struct Step {
    enum Kind { Open, More, Row } kind;
    const char *provider;
    // With -1 all the rows that remain are asked for, with 0 none of them, which for Open leaves
    // just the columns.
    int count = -1;
    QJsonValue params = {};
};

struct Case {
    const char *what;
    std::vector<Step> steps;
};

// Each path has its own connection and its own DatasetProviders, which remember between calls how
// far a provider was read. The comparison holds only while both get the same calls in the same
// order, so a step always goes through run().
class PacketText : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillProducts();
        fillTables();
        objectsDb_ = std::make_unique<data::DatabaseConnection>(settings());
        textDb_ = std::make_unique<data::DatabaseConnection>(settings());
        objects_ = std::make_unique<DatasetProviders>(*objectsDb_, nullptr);
        text_ = std::make_unique<DatasetProviders>(*textDb_, nullptr);
    }

    data::DatabaseSettings settings() const { return {db_.path(), test::TestDatabase::user(), test::TestDatabase::password()}; }

    void fillProducts()
    {
        const QString product = QStringLiteral(
            "INSERT INTO TBPRODUTO (CODIGO, GRUPO, DESCRICAO, VENDA, IDRECEITA, REVENDA, NENVIA, IMAGEM, ESTOQUE, MEDIO, CUSTO) "
            "VALUES (?, 1, ?, ?, ?, 1, 'NAO', ?, ?, ?, ?)");
        // The explicit 7 is needed because the image holds a zero byte: taken from the plain
        // literal, the array would end after PNG. The first test looks for these seven bytes as
        // base64.
        db_.exec(product,
                 {QStringLiteral("101"), QStringLiteral("PIZZA \"CALABRESA\" \\ 1/2"), 42.5, 7,
                  QByteArray("\x89PNG\x00\x01\xff", 7), 12.125, 3.1416, 0.1});
        // The literal 99999999999999.9999 is a double, and doubles of this size are 1/64 apart, so
        // the value handed over is 100000000000000.
        db_.exec(product,
                 {QStringLiteral("102"), QStringLiteral("Pão de açúcar € ‰ — “aspas”"), 45, QVariant(), QVariant(), -0.001,
                  99999999999999.9999, 1e300});
        db_.exec(product,
                 {QStringLiteral("103"), QStringLiteral("tab\there\nline\r\x01\x1f\x7f"), QVariant(), 9, QByteArray(), QVariant(),
                  QVariant(), -2.5e-7});
        // Bytes the character set leaves unmapped, and a zero byte.
        db_.exec(product, {QStringLiteral("104"), QByteArray("a\x81z\x00y\x90\x9d", 7), 1, 1, QVariant(), 0, 0, 0});
        db_.exec(QStringLiteral("INSERT INTO TBITENSACRESCIMO (CODIGO, CODPRODUTO, ACRESCIMO) VALUES ('102', '101', 3.5)"));
        db_.exec(QStringLiteral("INSERT INTO TBITENSACRESCIMO (CODIGO, CODPRODUTO, ACRESCIMO) VALUES ('103', '101', NULL)"));
        db_.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CONSUMACAO) VALUES ('SIM', NULL, 10.5)"));
    }

    // Table 12 with 60 open rows of every product, nulls among them; table
    // 13 with one locked and one open row.
    void fillTables()
    {
        const QString row = QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (MESA, GTIN, PRODUTO, QTDE, VALOR, TOTAL, ACRESCIMO, "
                                           "STATUS, SEL, REG, BLOQUEADO) VALUES (?, ?, ?, ?, ?, ?, ?, 'A', 'S', ?, ?)");
        const QStringList gtins{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("104")};
        // Texts with what JSON escapes, with non-ASCII letters and signs, and
        // with bytes the character set leaves unmapped and a zero byte.
        const QVariantList texts{QStringLiteral("PIZZA \"CALABRESA\" \\ 1/2"),
                                 QStringLiteral("Pão de açúcar € ‰ — “aspas”"),
                                 QStringLiteral("tab\there\nline\r\x01\x1f\x7f"),
                                 QByteArray("a\x81z\x00y\x90\x9d", 7),
                                 QString(),
                                 QVariant()};
        // The first ten rows go through the six texts in turn: i = 3 has the unmapped bytes and
        // the zero byte, 4 the empty text, 5 the null, and 6 to 9 repeat the first four. REG is
        // null in every third row and ACRESCIMO in every fifth, so rows with both, one or neither
        // occur. The test of the row read ahead relies on the text of i = 3 being in the fourth or
        // fifth row.
        for (int i = 0; i < 60; ++i) {
            const QVariant reg = i % 3 == 0 ? QVariant() : QVariant(i);
            const QVariant produto = i < 10 ? texts.at(i % texts.size()) : QVariant(QStringLiteral("Item %1 ção").arg(i));
            db_.exec(row,
                     {12, gtins.at(i % 4), produto, 1 + i / 10.0, 45.9 * i, 45.9 * i, i % 5 == 0 ? QVariant() : QVariant(0.3 * i),
                      reg, QVariant()});
        }
        db_.exec(row, {13, QStringLiteral("101"), QStringLiteral("x"), 1, 1, 1, 0, 1, QStringLiteral("SIM")});
        db_.exec(row, {13, QStringLiteral("102"), QStringLiteral("y"), 2, 2, 2, 0, 2, QStringLiteral("NAO")});
    }

    // The step's packet through both paths.
    std::pair<QByteArray, QByteArray> run(const Step &s)
    {
        const QString provider = QLatin1String(s.provider);
        const QByteArray built = outcomeOf([&] {
            switch (s.kind) {
            case Step::Open:
                return rpc::encode(objects_->getRecords(provider, s.count, s.params), rpc::Codec::Qt);
            case Step::More:
                return rpc::encode(objects_->dataRequest(provider, s.count), rpc::Codec::Qt);
            case Step::Row:
                break;
            }
            return rpc::encode(objects_->rowRequest(provider, s.params), rpc::Codec::Qt);
        });
        const QByteArray written = outcomeOf([&] {
            // The writers append to an answer that has already been begun. Starting from a text
            // that is not empty shows whether one of them clears or overwrites it; the 7 bytes of
            // the prefix are cut off again before the comparison. When a writer throws, out is
            // dropped with what it holds and only the message is compared.
            QByteArray out("prefix:");
            if (s.kind == Step::Open)
                text_->writeRecords(out, provider, s.count, s.params);
            else if (s.kind == Step::More)
                text_->writeDataRequest(out, provider, s.count);
            else
                text_->writeRowRequest(out, provider, s.params);
            EXPECT_TRUE(out.startsWith("prefix:")) << "the packet is appended to what the answer holds";
            return out.mid(7);
        });
        return {built, written};
    }

    // Destruction runs from the last member to the first, so the providers go before the
    // connections they were built on, and the database goes last.
    test::TestDatabase db_;
    std::unique_ptr<data::DatabaseConnection> objectsDb_;
    std::unique_ptr<data::DatabaseConnection> textDb_;
    std::unique_ptr<DatasetProviders> objects_;
    std::unique_ptr<DatasetProviders> text_;
};

std::vector<Case> cases()
{
    // Table 12 has the 60 rows, 13 has two and 99 has none. In the case of portions, 7 rows at the
    // opening and then 20, 0 and 33 make 60, so the final request for 5 finds nothing left. All
    // cases share the fixture's providers, so a case starts from whatever the one before it left
    // open.
    const QJsonArray mesa12{12};
    return {
        {"60 rows: integers, doubles, texts with escapes and non-ASCII, binary blobs, nulls",
         {{Step::Open, "dsConsultaMesa", -1, mesa12}}},
        {"the same by parameter name", {{Step::Open, "dsConsultaMesa", -1, QJsonObject{{QStringLiteral("P1"), 12}}}}},
        {"an empty result", {{Step::Open, "dsConsultaMesa", -1, QJsonArray{99}}}},
        {"only the columns", {{Step::Open, "dsConsultaMesa", 0, mesa12}}},
        {"in portions, the last one ending exactly at the last row",
         {{Step::Open, "dsConsultaMesa", 7, mesa12},
          {Step::More, "dsConsultaMesa", 20},
          {Step::More, "dsConsultaMesa", 0},
          {Step::More, "dsConsultaMesa", 33},
          {Step::More, "dsConsultaMesa", 5}}},
        {"in portions, then the rest", {{Step::Open, "dsConsultaMesa", 1, mesa12}, {Step::More, "dsConsultaMesa", -1}}},
        {"opened again before the end", {{Step::Open, "dsConsultaMesa", 2, mesa12}, {Step::Open, "dsConsultaMesa", 3, mesa12}}},
        {"one row, then more of a closed provider",
         {{Step::Row, "dsConsultaMesa", 1, mesa12}, {Step::More, "dsConsultaMesa", 5}}},
        {"one row of none", {{Step::Row, "dsBloqueado", 1, QJsonArray{99}}}},
        {"a text column", {{Step::Open, "dsBloqueado", -1, QJsonArray{13}}}},
        {"a null sum", {{Step::Open, "dsTotalMesa", -1, QJsonArray{99}}}},
        {"a double sum", {{Step::Open, "dsTotalMesa", -1, mesa12}}},
        {"a null maximum", {{Step::Open, "dsExisteMesa", -1, QJsonArray{99}}}},
        {"a count (BIGINT) and grouped sums", {{Step::Open, "dsConsMesa", -1, QJsonArray{QStringLiteral("A")}}}},
        {"decimals NUMERIC(18,3) and (18,4), large and small doubles",
         {{Step::Open, "dsSaldo", -1, QJsonArray{QStringLiteral("101")}},
          {Step::Open, "dsSaldo", -1, QJsonArray{QStringLiteral("102")}},
          {Step::Open, "dsSaldo", -1, QJsonArray{QStringLiteral("103")}},
          {Step::Open, "dsSaldo", -1, QJsonArray{QStringLiteral("104")}}}},
        {"texts made by the statement, one of them null", {{Step::Open, "dspAdicionais", -1, QJsonArray{QStringLiteral("101")}}}},
        {"every column of a table", {{Step::Open, "dspParam"}}},
        {"a product list", {{Step::Open, "dsProdutos", -1, QJsonArray{1}}}},
        {"a failure: a provider that changes data", {{Step::Open, "dsVendeItem2"}}},
        {"a failure: an unknown provider", {{Step::Open, "dsNothing"}}},
        {"a failure: a value that does not fit", {{Step::Open, "dsConsultaMesa", -1, QJsonArray{QStringLiteral("x")}}}},
    };
}

} // namespace

TEST_F(PacketText, EveryPacketIsWrittenAsTheBuiltPacket)
{
    for (const Case &c : cases()) {
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto [built, written] = run(c.steps[i]);
            EXPECT_EQ(written, built) << c.what << ", step " << i + 1;
        }
    }
    // The table of cases holds what it says: 60 rows, non-ASCII, blobs.
    const QByteArray all = run(cases().front().steps.front()).second;
    // Equal packets could also be two equal failures or two empty results. The checks from here on
    // look at the written packet itself and show that the first case really has the rows and
    // characters it is meant to cover.
    EXPECT_EQ(QJsonDocument::fromJson(all).object().value(QLatin1String("rows")).toArray().size(), 60);
    // The literal is split after \xba because the c and a that follow are hexadecimal digits and
    // would be read as part of the escape.
    EXPECT_TRUE(all.contains("P\xc3\xa3o de a\xc3\xa7\xc3\xba"
                             "car \xe2\x82\xac"))
        << all.left(2000).toStdString();
    EXPECT_TRUE(all.contains("\\\"CALABRESA\\\" \\\\ 1/2"));
    // Base64 of the image of product 101: the bytes 89 50 4e give iVBO, 47 00 01 give RwAB and the
    // single ff gives /w==.
    EXPECT_TRUE(all.contains("\"iVBORwAB/w==\""));
    EXPECT_TRUE(all.contains("\\t") && all.contains("\\u0001") && all.contains("\\u0000"));
}

TEST_F(PacketText, ARowReadAheadOnOnePathIsSentAlikeByTheOther)
{
    // A session keeps to one path, but a row read ahead by either is sent
    // alike by the other.
    const QString provider = QStringLiteral("dsConsultaMesa");
    const QJsonArray mesa12{12};
    // Fetches three rows and then two, so expected holds the fourth and fifth. Both crossings
    // below, made on the other path's providers, have to give these same bytes.
    objects_->getRecords(provider, 3, mesa12);
    const QByteArray expected = rpc::encode(objects_->dataRequest(provider, 2), rpc::Codec::Qt);

    QByteArray first;
    text_->writeRecords(first, provider, 3, mesa12); // the fourth row read ahead as text
    EXPECT_EQ(rpc::encode(text_->dataRequest(provider, 2), rpc::Codec::Qt), expected);

    // Opens the provider anew, which starts again from the first row; without that the next
    // request would go on after the fifth.
    text_->getRecords(provider, 3, mesa12); // the fourth row read ahead as a JSON array
    QByteArray written;
    text_->writeDataRequest(written, provider, 2);
    EXPECT_EQ(written, expected);
    // Makes sure that the rows sent after the change of form include the text with unmapped bytes
    // and a zero byte, and not just plain ones.
    EXPECT_TRUE(expected.contains("z\\u0000y")) << expected.toStdString();
}

namespace {

// Values of every type the engine gives, one statement each.
const char *const ValueExpressions[] = {
    "CAST(NULL AS INTEGER)",
    "CAST(-32768 AS SMALLINT)",
    "CAST(2147483647 AS INTEGER)",
    "CAST(-2147483648 AS INTEGER)",
    "CAST(9007199254740993 AS BIGINT)",
    "CAST(9223372036854775807 AS BIGINT)",
    "CAST(-9223372036854775807 AS BIGINT) - 1",
    "CAST(0 AS BIGINT)",
    "CAST(12.125 AS NUMERIC(18,3))",
    "CAST(-0.0001 AS NUMERIC(18,4))",
    "CAST(922337203685477.5807 AS NUMERIC(18,4))",
    "CAST(45 AS NUMERIC(9,2))",
    "CAST(1.5 AS NUMERIC(4,1))",
    "CAST(0.1 AS FLOAT)",
    "CAST(16777217 AS FLOAT)",
    "CAST(0.1 AS DOUBLE PRECISION)",
    "CAST(-0.0 AS DOUBLE PRECISION)",
    "CAST(1e300 AS DOUBLE PRECISION)",
    "CAST(9007199254740992 AS DOUBLE PRECISION)",
    "CAST(1e21 AS DOUBLE PRECISION)",
    "CAST(1.5e-300 AS DOUBLE PRECISION)",
    "CAST(123456.789 AS DOUBLE PRECISION)",
    "DATE '2026-12-16'",
    "DATE '0001-01-01'",
    "DATE '9999-12-31'",
    "TIME '00:00:00'",
    "TIME '23:59:59.9999'",
    "TIME '12:05:09.0420'",
    "TIMESTAMP '2026-12-16 20:15:00.5'",
    "TIMESTAMP '0001-01-01 00:00:00'",
    "TRUE",
    "FALSE",
    "CAST(NULL AS BOOLEAN)",
    "CAST('ab' AS CHAR(5))",
    "CAST('' AS VARCHAR(5))",
    "CAST(NULL AS VARCHAR(5))",
    "'Valor Adicional: '||CAST(3.5 AS NUMERIC(12,2))",
    "CAST(x'00FF10' AS BLOB SUB_TYPE 0)",
    "CAST('' AS BLOB SUB_TYPE 0)",
    "CAST('texto \"longo\" ' || _WIN1252 x'E9' AS BLOB SUB_TYPE TEXT)",
    "CAST(NULL AS BLOB SUB_TYPE TEXT)",
};

} // namespace

TEST_F(PacketText, EveryValueIsWrittenAsItsJsonValue)
{
    data::DatabaseConnection &connection = *textDb_;
    // Runs a statement of one row and one column and encodes its value twice, once by way of
    // encodeValue and once straight from the engine's value. ASSERT_TRUE and FAIL return from the
    // lambda only, so the remaining statements still run; they also require that the lambda
    // returns nothing.
    const auto compare = [&](const QString &sql, const QVariantList &params, const char *what) {
        SCOPED_TRACE(what);
        data::Query query(connection, sql);
        if (!params.isEmpty())
            query.setParam(QStringLiteral("v"), params.front());
        try {
            query.open();
            ASSERT_TRUE(query.next()) << what;
        } catch (const Error &e) {
            FAIL() << what << ": " << e.message().toStdString();
        }
        QByteArray built;
        rpc::appendJson(built, server::packet::encodeValue(query.field(0)));
        QByteArray written;
        server::packet::appendValue(written, query.fieldValue(0));
        EXPECT_EQ(written, built) << what;
        // Two empty texts would be equal too, yet even a null takes some text in JSON.
        EXPECT_FALSE(written.isEmpty()) << what;
    };
    // RDB$DATABASE is Firebird's system table of one row, so each SELECT gives one value. Several
    // lie at a type's edge: 922337203685477.5807 as NUMERIC(18,4) is the largest 64-bit integer
    // divided by 10^4, and 16777217 is 2^24 + 1, which a single-precision FLOAT can only hold as
    // 16777216.
    for (const char *expression : ValueExpressions)
        compare(QStringLiteral("SELECT %1 FROM RDB$DATABASE").arg(QLatin1String(expression)), {}, expression);
    // Every byte a text may hold, and a CHAR keeps its padding.
    QByteArray everyByte;
    // The counter is an int so that it can reach 256 and stop; one byte wide, it would wrap to 0
    // after 255.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    // OCTETS keeps the engine from converting the bytes between character sets. The 256 bytes fill
    // the VARCHAR exactly, while CHAR(300) below adds 44 bytes of padding that must appear in both
    // texts.
    compare(QStringLiteral("SELECT CAST(:v AS VARCHAR(256) CHARACTER SET OCTETS) FROM RDB$DATABASE"), {everyByte}, "every byte");
    compare(QStringLiteral("SELECT CAST(:v AS CHAR(300) CHARACTER SET OCTETS) FROM RDB$DATABASE"), {everyByte},
            "every byte, padded");
}
