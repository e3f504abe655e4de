#pragma once

// Order server programs of the test's own, each with its folder and
// settings, on a database a Firebird server process serves, and the calls
// a tablet makes to them.

#include "RpcClient.h"
#include "support/FirebirdServer.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <memory>
#include <thread>

namespace comanda::printing::test {

inline const QString ThisPc = QStringLiteral("SALAO");
inline const QString AccessKey = QStringLiteral("shared-table-test-access-key-0123456789");
inline const QString Execute = QStringLiteral("TServerMethods1.AS_Execute");

// A sales database printing routed tickets: group 1 "PIZZAS" on the
// ESC/POS printer at `kitchenPath`, this computer's station; waiter 7
// "MARIA"; the company "CANTINA".
inline void routedKitchen(comanda::test::TestDatabase &db, const QString &kitchenPath)
{
    db.exec(QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (1, 'PIZZAS')"));
    db.exec(QStringLiteral("INSERT INTO TBVENDEDORES (ID, NOME) VALUES (7, 'MARIA')"));
    db.exec(QStringLiteral("INSERT INTO TBEMPRESA (RAZAO) VALUES ('CANTINA')"));
    db.exec(QStringLiteral("INSERT INTO TBPARAMETROS (DIVGRUPO, SALTO1, CORTE, IMPD, CONSUMACAO, COUVERART) "
                           "VALUES ('SIM', '0', 'NAO', '00', 10, 0)"));
    db.exec(QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, VELOCIDADE, "
                           "REDUZIDO) VALUES (?, '1', 'NAO', ?, 'PIZZAS', 'ppEscPosEpson', '9600', 'NAO')"),
            {ThisPc, kitchenPath});
}

// One order server program with a folder and settings of its own.
struct OrderServer {
    OrderServer(const QString &database, std::initializer_list<std::pair<const QString, QVariant>> more)
    {
        QMap<QString, QVariant> keys{{QStringLiteral("server/port"), port},
                                     {QStringLiteral("server/computer-name"), ThisPc},
                                     {QStringLiteral("server/access-key"), AccessKey},
                                     {QStringLiteral("printing/status-timeout"), 1000}};
        keys.insert(QMap<QString, QVariant>(more));
        process = std::make_unique<comanda::test::ServerProcess>(
            comanda::test::writeServerSettings(folder.path(), database, comanda::test::FirebirdServer::password(), keys));
    }

    // A tablet's call: its result, or its error text.
    struct Answer {
        QJsonValue result;
        QString error;
    };
    Answer answer(const QString &method, const QJsonArray &params) const
    {
        client::RpcClient tablet;
        tablet.connectTo(QStringLiteral("127.0.0.1"), port);
        tablet.authenticate(AccessKey);
        try {
            return {tablet.call(method, params), QString()};
        } catch (const client::RpcError &e) {
            return {QJsonValue(), e.message};
        }
    }
    QString call(const QString &method, const QJsonArray &params) const { return answer(method, params).error; }
    // A remote dataset executed: its error text, empty when none.
    QString execute(const QString &provider, const QJsonArray &params) const
    {
        return call(Execute, QJsonArray{provider, params});
    }
    QString sendToKitchen(int mesa = 12) const { return execute(QStringLiteral("dsImprime"), QJsonArray{mesa}); }
    QString askForCheck(int mesa = 12) const
    {
        return execute(QStringLiteral("dspResumo"), QJsonArray{QString::number(mesa), 2, 0, 0, QStringLiteral("1")});
    }

    QTemporaryDir folder;
    quint16 port = comanda::test::freePort();
    std::unique_ptr<comanda::test::ServerProcess> process;
};

// Runs `work` on a thread of its own per server, both at once.
inline std::array<QString, 2> atOnce(const std::function<QString(int)> &work)
{
    std::array<QString, 2> answers;
    std::thread first([&] { answers[0] = work(0); });
    std::thread second([&] { answers[1] = work(1); });
    first.join();
    second.join();
    return answers;
}

} // namespace comanda::printing::test
