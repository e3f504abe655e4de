#pragma once

// A waiter's tablet for the load player: one protocol session that plays
// the ordering flow of a dinner rush, keeps a ledger of what it placed,
// sent and asked for, and survives lost connections by reconnecting and
// settling its open table from what the database says.

#include "RpcClient.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace comanda::load {

using Clock = std::chrono::steady_clock;

// What every tablet reads and the conductor of the run writes.
struct RunControl {
    quint16 port = 0;
    QString accessKey;
    int tablesPerTablet = 8;
    int thinkMs = 20; // pause between a tablet's calls
    std::atomic<bool> lastCall{false}; // no new orders; settle open tables
    std::atomic<bool> hardStop{false}; // give up whatever is under way
    std::atomic<int> ordersLeft{-1}; // -1: no limit
    std::atomic<int> killRequests{0}; // a tablet takes one: its request dies with its connection
    std::atomic<bool> kitchenAvailable{true};
    std::atomic<bool> checksAvailable{true};
    bool hostileText = false; // tags and control bytes in every text of an order
    std::atomic<long> successfulCalls{0};

    // Claims one order; false when the limit is reached.
    bool takeOrder();
};

// Call times and failures, by operation.
struct CallStats {
    std::map<QString, std::vector<float>> millis; // successful and failed calls
    std::map<QString, long> errorsByKind;
    std::map<QString, long> errorTexts; // the start of each failure's text
    long calls = 0;
    long reconnects = 0;

    void merge(const CallStats &other);
};

// One order row the tablet placed (or tried to).
struct RowRecord {
    QString token; // unique, at the start of PRODUTO
    int tablet = 0;
    QString group; // TBGRUPOS.DESCRICAO of its product
    std::vector<int> tables; // the tables it was on, the current one last
    bool acknowledged = false; // the insert answered, or the tablet found the row
    bool absent = false; // the insert's answer was lost and the row is not there
    bool sendAcknowledged = false; // a kitchen send of its table answered after it was placed
    bool sendInterrupted = false; // a send of its table lost its connection
    bool unsettled = false; // its table was still being settled at the hard stop
    bool secondHalf = false;
};

// One check the tablet asked for and got an answer to.
struct CheckRecord {
    int tablet = 0;
    int table = 0;
    QStringList required; // rows acknowledged on the table
    QStringList optional; // rows whose insert's answer was lost
};

// An answer that belongs to another session (or to nobody).
struct CrossedAnswer {
    int tablet = 0;
    QString what;
};

struct TabletLedger {
    std::vector<RowRecord> rows;
    std::vector<CheckRecord> checks;
    std::vector<CrossedAnswer> crossed;
    int ordersCompleted = 0;
    int ordersUnsettled = 0; // tables left open at the hard stop
    int killedRequests = 0;
    int badInputAnswered = 0;
};

class Tablet {
public:
    Tablet(int index, std::uint32_t seed, RunControl &control);
    ~Tablet();

    // The thread body: orders until the last call, then settles.
    void run();

    const TabletLedger &ledger() const { return ledger_; }
    const CallStats &stats() const { return stats_; }

private:
    struct Product {
        QString code;
        QString description;
        QString group;
        int groupId;
        double price;
        int recipe;
    };
    struct Order {
        int table = 0;
        int comanda = 0; // the header's ID
        int transferTo = 0; // a transfer under way
        std::vector<size_t> rows; // indexes into the ledger
    };
    struct Disconnected {};
    struct Stopped {};
    struct CallFailed {
        client::RpcError error;
    };

    void playOrder(Order &order);
    void settle(Order &order);
    void giveUp(Order &order); // the hard stop came first
    void placeRows(Order &order, int count);
    void placeHalfAndHalf(Order &order);
    void addExtras(Order &order, size_t row);
    void sendToKitchen(Order &order);
    void askCheck(Order &order);
    void transfer(Order &order);
    void close(Order &order);
    void syncRows(Order &order);
    void probeSession();
    void killRequest(Order &order);

    size_t newRow(Order &order, const Product &product);
    QJsonObject rowParams(const Order &order, const RowRecord &row, const Product &product, int item);
    QJsonObject plainRowParams(const Order &order, const RowRecord &row, const Product &product, int item, const QString &detail);
    QHash<QString, int> openRowIds(int table); // token -> ID
    const Product &pick(const QString &group);

    QJsonValue call(const QString &op, const QString &method, const QJsonValue &params, int timeoutMs = 120000);
    QJsonValue execute(const QString &provider, const QJsonObject &params, int timeoutMs = 120000);
    QJsonObject open(const QString &provider, const QJsonObject &params = {});
    void ensureConnected();
    void readMenu();
    void think();
    void noteError(const QString &op, const client::RpcError &error);
    QString errorKind(const client::RpcError &error) const;
    int freeTable();

    int index_;
    RunControl &control_;
    std::mt19937 random_;
    std::unique_ptr<client::RpcClient> client_;
    std::vector<Product> menu_;
    std::vector<bool> tableBusy_;
    int nextToken_ = 0;
    int nextMarker_ = 0;
    bool freshSession_ = false;
    TabletLedger ledger_;
    CallStats stats_;
};

} // namespace comanda::load
