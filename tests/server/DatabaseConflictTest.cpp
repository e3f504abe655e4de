// Sessions that meet other terminals and a troubled Firebird server: rows
// held by another transaction (an isql-fb session playing the sales system
// or a tablet's change under way), two tablets changing one table at once,
// the server killed and restarted, a column widened under open sessions.

#include "RpcClient.h"
#include "support/FirebirdServer.h"
#include "support/IsqlSession.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include "data/DatabaseConnection.h"
#include "data/Query.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace comanda;
using test::errorOf;

namespace {

const QString Execute = QStringLiteral("TServerMethods1.AS_Execute");
const QString Open = QStringLiteral("TServerMethods1.AS_GetRecords");
const QString Advance = QStringLiteral("TServerMethods1.ValorAdiantamento");

QString busy(const char *provider, const char *table)
{
    return QStringLiteral("%1: Os registros de %2 estão em uso por outro terminal; nada foi alterado. "
                          "Tente novamente em instantes.")
        .arg(QLatin1String(provider), QLatin1String(table));
}

// The answer of one call: its result, or its error text.
struct Answer {
    QJsonValue result;
    QString error;
};

Answer answerOf(client::RpcClient &client, const QString &method, const QJsonValue &params)
{
    try {
        return {client.call(method, params), QString()};
    } catch (const client::RpcError &e) {
        return {QJsonValue(), e.message};
    }
}

int rowsAffected(const Answer &answer)
{
    return answer.result.toObject().value(QLatin1String("rowsAffected")).toInt(-1);
}

class DatabaseConflicts : public ::testing::Test {
protected:
    DatabaseConflicts()
    {
        // Table 5 with three open rows (IDs 1 to 3) and its header.
        for (int id = 1; id <= 3; ++id)
            db.exec(QStringLiteral("INSERT INTO TBCOMANDA_DETALHE (ID, MESA, ITEM, STATUS, SEL) VALUES (?, 5, ?, 'A', 'N')"),
                    {id, id});
        db.exec(QStringLiteral("INSERT INTO TBCOMANDA_CABECALHO (ID, MESA, STATUS) VALUES (1, 5, 'A')"));
        db.exec(QStringLiteral("INSERT INTO TBANTECIPADO (MESA, VALOR, STATUS) VALUES (5, 12.5, 'A')"));
        db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
        db.detach(); // the file is the Firebird server's from now on
    }

    QString address() const { return firebird.address(db.path()); }

    server::ModuleConfig serverConfig()
    {
        server::ModuleConfig config = test::moduleConfigFor(address());
        config.database.user = test::FirebirdServer::user();
        config.database.password = test::FirebirdServer::password();
        config.database.lockTimeoutS = 1;
        return config;
    }

    std::unique_ptr<test::IsqlSession> otherTerminal()
    {
        return std::make_unique<test::IsqlSession>(address(), test::FirebirdServer::user(), test::FirebirdServer::password());
    }

    // A fresh connection of the test's own (a new transaction each time).
    QList<QVariantList> rows(const QString &sql)
    {
        data::DatabaseConnection connection({address(), test::FirebirdServer::user(), test::FirebirdServer::password()});
        data::Query query(connection, sql);
        query.open();
        QList<QVariantList> result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.columns().size(); ++i)
                row << query.field(i);
            result << row;
        }
        return result;
    }

    // Where table 5's rows are now: "MESA/STATUS" for each row, by ID.
    QStringList orderRows()
    {
        QStringList where;
        for (const QVariantList &row : rows(QStringLiteral("SELECT MESA, STATUS FROM TBCOMANDA_DETALHE ORDER BY ID")))
            where << QStringLiteral("%1/%2").arg(row.at(0).toInt()).arg(row.at(1).toString());
        return where;
    }

    // Waits until another attachment runs a statement containing `text`
    // (a tablet's change waiting for a row).
    void waitUntilRunning(const QString &text)
    {
        const QDeadlineTimer deadline(30000);
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                                           "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '%1'")
                                .arg(text);
        while (rows(sql).value(0).value(0).toInt() == 0) {
            ASSERT_FALSE(deadline.hasExpired()) << "no statement containing " << text.toStdString() << " ran";
            QThread::msleep(20);
        }
    }

    test::TestDatabase db;
    test::FirebirdServer firebird;
    test::TestServer server{serverConfig()};
};

// A call made on a thread of its own, by a client of its own.
class CallInBackground {
public:
    CallInBackground(quint16 port, QString method, QJsonValue params)
        : thread_([this, port, method = std::move(method), params = std::move(params)] {
              auto client = test::connectClient(port);
              answer_ = answerOf(*client, method, params);
          })
    {
    }
    Answer answer()
    {
        thread_.join();
        return answer_;
    }

private:
    Answer answer_;
    std::thread thread_;
};

TEST_F(DatabaseConflicts, AChangeOnAHeldRowWaitsBoundedAndFailsWithOneClearSentence)
{
    auto other = otherTerminal();
    other->run(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL = 'X' WHERE ID = 1"));

    test::LogCapture log;
    auto tablet = test::connectClient(server.port());
    // The other terminal holds row 1 for the whole call: the call ends by
    // the lock timeout, never by the holder.
    const Answer held = answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dspReimp"), QJsonArray{1}});
    EXPECT_EQ(held.error, busy("dspReimp", "TBCOMANDA_DETALHE"));
    // The database's own text stays in the log, with the statement.
    const QStringList lines = log.containing(QStringLiteral("AS_Execute failed"));
    ASSERT_EQ(lines.size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("update conflicts with concurrent update"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[statement: UPDATE TBCOMANDA_DETALHE SET SEL='S' WHERE ID=?]")))
        << lines[0].toStdString();

    // Rows nobody holds change at once; the session goes on.
    EXPECT_EQ(rowsAffected(answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dspReimp"), QJsonArray{2}})), 1);
    EXPECT_EQ(tablet->call(Advance, QJsonArray{5}).toDouble(), 12.5);
    // Once the other terminal lets go, the same change goes through.
    other->rollback();
    EXPECT_EQ(rowsAffected(answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dspReimp"), QJsonArray{1}})), 1);
    EXPECT_EQ(orderRows().size(), 3);
}

TEST_F(DatabaseConflicts, ATransferThatMeetsAnotherCommittedRunsOnceMoreOnTheRowsAsTheyAreNow)
{
    // Another tablet's transfer of table 5 to 7, under way.
    auto other = otherTerminal();
    other->run(QStringLiteral("update tbcomanda_detalhe set mesa=7 where mesa=5 and status='A'"));
    // This tablet transfers table 5 to 9 meanwhile: it waits for the rows.
    CallInBackground transfer(
        server.port(), Execute,
        QJsonArray{QStringLiteral("dsTransfere"), QJsonObject{{QStringLiteral("p1"), 9}, {QStringLiteral("p2"), 5}}});
    waitUntilRunning(QStringLiteral("set mesa=? where mesa=?"));
    other->commit();

    // The update conflict is met by running the statement again: table 5 has
    // no open rows left, so nothing moves, and no tablet sees an error.
    const Answer answer = transfer.answer();
    EXPECT_EQ(answer.error, QString());
    EXPECT_EQ(rowsAffected(answer), 0);
    EXPECT_EQ(orderRows(), (QStringList{QStringLiteral("7/A"), QStringLiteral("7/A"), QStringLiteral("7/A")}));
}

TEST_F(DatabaseConflicts, ACancellationThatMeetsAHeldRowChangesNothingAndSaysSo)
{
    // The other terminal holds only the last of the table's three rows: the
    // cancellation closes the first two, waits at the third, and is undone
    // whole.
    auto other = otherTerminal();
    other->run(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL = 'X' WHERE ID = 3"));
    auto tablet = test::connectClient(server.port());
    const Answer cancel =
        answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dsCancela3"), QJsonArray{5, QStringLiteral("A")}});
    EXPECT_EQ(cancel.error, busy("dsCancela3", "TBCOMANDA_DETALHE"));
    other->commit();
    EXPECT_EQ(orderRows(), (QStringList{QStringLiteral("5/A"), QStringLiteral("5/A"), QStringLiteral("5/A")}));

    // A held header fails the header's cancellation the same way.
    other->run(QStringLiteral("UPDATE TBCOMANDA_CABECALHO SET FECHOUMESA = 'N' WHERE ID = 1"));
    EXPECT_EQ(answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dsCancela2"), QJsonArray{5, QStringLiteral("A")}}).error,
              busy("dsCancela2", "TBCOMANDA_CABECALHO"));
    other->rollback();
    EXPECT_EQ(rows(QStringLiteral("SELECT STATUS FROM TBCOMANDA_CABECALHO")), (QList<QVariantList>{{QStringLiteral("A")}}));
    EXPECT_EQ(
        rowsAffected(answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dsCancela3"), QJsonArray{5, QStringLiteral("A")}})),
        3);
}

// Two tablets transfer or cancel the same table at the same moment, 12 times:
// neither ever sees the engine's text, and the table's rows always end up
// together (all moved to one table, or all closed), never split.
TEST_F(DatabaseConflicts, TwoTabletsChangingOneTableAtOnceNeverSplitItNorSeeTheEnginesText)
{
    const QJsonArray toSeven{QStringLiteral("dsTransfere"), QJsonArray{7, 5}};
    const QJsonArray toNine{QStringLiteral("dsTransfere"), QJsonArray{9, 5}};
    const QJsonArray cancel{QStringLiteral("dsCancela3"), QJsonArray{5, QStringLiteral("A")}};
    for (int pair = 0; pair < 12; ++pair) {
        auto reset = otherTerminal();
        reset->run(QStringLiteral("UPDATE TBCOMANDA_DETALHE SET MESA = 5, STATUS = 'A'"));
        reset->commit();
        reset.reset();

        CallInBackground first(server.port(), Execute, toSeven);
        CallInBackground second(server.port(), Execute, pair % 2 == 0 ? toNine : cancel);
        const Answer answers[] = {first.answer(), second.answer()};
        for (const Answer &a : answers) {
            EXPECT_TRUE(a.error.isEmpty() || a.error.contains(QStringLiteral("em uso por outro terminal")))
                << "pair " << pair << ": " << a.error.toStdString();
            EXPECT_FALSE(a.error.contains(QStringLiteral("concurrent"))) << a.error.toStdString();
        }
        const QStringList where = orderRows();
        ASSERT_EQ(where.size(), 3);
        EXPECT_EQ(where.count(where.first()), 3) << "pair " << pair << ": " << where.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(where.first(), QStringLiteral("5/A")) << "pair " << pair;
    }
}

TEST_F(DatabaseConflicts, AKilledServerFailsOneCallOfAnOpenSessionAndItsNextCallSucceeds)
{
    auto tablet = test::connectClient(server.port());
    // The session keeps statements of every kind: a provider's rows, a
    // provider's change, a lookup.
    ASSERT_EQ(tablet->call(Open, QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}})
                  .toObject()
                  .value(QLatin1String("rows"))
                  .toArray()
                  .size(),
              1);
    ASSERT_EQ(rowsAffected(answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dspReimp"), QJsonArray{1}})), 1);
    ASSERT_EQ(tablet->call(Advance, QJsonArray{5}).toDouble(), 12.5);

    firebird.kill();
    firebird.start();

    // The one call that meets the lost attachment fails with the engine's text ...
    const Answer lost = answerOf(*tablet, Open, QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}});
    EXPECT_FALSE(lost.error.isEmpty());
    // ... and every call after it succeeds, the kept ones included.
    const Answer groups = answerOf(*tablet, Open, QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}});
    EXPECT_EQ(groups.error, QString());
    EXPECT_EQ(groups.result.toObject().value(QLatin1String("rows")).toArray().size(), 1);
    const Answer reprint = answerOf(*tablet, Execute, QJsonArray{QStringLiteral("dspReimp"), QJsonArray{2}});
    EXPECT_EQ(reprint.error, QString());
    EXPECT_EQ(rowsAffected(reprint), 1);
    const Answer advance = answerOf(*tablet, Advance, QJsonArray{5});
    EXPECT_EQ(advance.error, QString());
    EXPECT_EQ(advance.result.toDouble(), 12.5);
}

TEST_F(DatabaseConflicts, AColumnWidenedUnderAnOpenSessionNeedsNoReconnect)
{
    auto tablet = test::connectClient(server.port());
    const QJsonObject openGroups{{QStringLiteral("ProviderName"), QStringLiteral("dsGrupos")}};
    const QString code20 = QStringLiteral("C").repeated(20);
    ASSERT_EQ(tablet->call(Open, openGroups).toObject().value(QLatin1String("rows")).toArray().size(), 1);
    const QJsonArray addExtra{QStringLiteral("dspInsereAdic"), QJsonArray{QStringLiteral("I"), code20, 2.5, 1, QString()}};
    ASSERT_EQ(rowsAffected(answerOf(*tablet, Execute, addExtra)), 1);

    // The sales system widens two columns and stores what only fits now.
    const QString name70 = QStringLiteral("PIZZAS ").repeated(10);
    auto sales = otherTerminal();
    sales->run(QStringLiteral("ALTER TABLE TBGRUPOS ALTER DESCRICAO TYPE VARCHAR(80)"));
    sales->run(QStringLiteral("ALTER TABLE TBADICIONAIS ALTER CODIGO TYPE VARCHAR(40)"));
    sales->commit();
    sales->run(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (2, '%1')").arg(name70));
    sales->commit();

    // The kept statements are prepared again and the calls go on.
    const Answer groups = answerOf(*tablet, Open, openGroups);
    ASSERT_EQ(groups.error, QString());
    const QJsonObject packet = groups.result.toObject();
    EXPECT_EQ(packet.value(QLatin1String("rows")).toArray().at(1).toArray().at(1).toString(), name70);
    EXPECT_EQ(packet.value(QLatin1String("columns")).toArray().at(1).toObject().value(QLatin1String("size")).toInt(), 80);

    const QString code30 = QStringLiteral("D").repeated(30);
    const Answer longer =
        answerOf(*tablet, Execute,
                 QJsonArray{QStringLiteral("dspInsereAdic"), QJsonArray{QStringLiteral("I"), code30, 2.5, 1, QString()}});
    EXPECT_EQ(longer.error, QString());
    EXPECT_EQ(rowsAffected(longer), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT CODIGO FROM TBADICIONAIS ORDER BY ID")), (QList<QVariantList>{{code20}, {code30}}));
}

} // namespace
