#pragma once

#include "data/SqlParameters.h"
#include "printing/kitchen/KitchenModes.h"
#include "printing/kitchen/KitchenTicketLayout.h"
#include "printing/run/PrinterStation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace comanda::data {
class DatabaseConnection;
class Query;
class Row;
} // namespace comanda::data

namespace comanda::printing {

class TableHold;

// A statement that a kitchen run executed, with the values of its
// parameters (by upper-cased name).
struct ExecutedStatement {
    QString sql;
    QHash<QString, QVariant> params;
};

namespace kitchen {

// A pending order row as a ticket shows it, with its second half when it
// is the first half of a half-and-half pizza (and the second is pending).
struct PendingItem {
    int id = 0;
    QString waiter; // NOME of the row's waiter
    double quantity = 0; // QTDE
    TicketItem item;
    bool halfAndHalf = false; // MEIAPIZZA "SIM": its second halves are marked with it
    std::optional<TicketItem> secondHalf;
    int secondHalfId = 0;
    double secondHalfQuantity = 0;
};

// Every statement a kitchen run sends to the sales system's database, on
// the run's connection, each returning plain values. `trace`, when given,
// receives every statement executed, in order.
class KitchenReader {
public:
    KitchenReader(data::DatabaseConnection &connection, QList<ExecutedStatement> *trace);

    // Takes the pending rows of `mesa` into `hold` (TableHold.h); from then
    // on every statement of the reader runs in the hold, so that later
    // reads see the rows it marks, and markPrinted() commits each ticket's
    // marks and takes the rows still pending again.
    void holdPending(TableHold &hold, int mesa);
    // Whether the hold has row `id` (a row ordered since waits for the next run).
    bool holds(int id) const { return held_.contains(id); }

    KitchenParameters parameters();
    // The table of the first pending print request; empty when there is none.
    QString requestedTable();
    QString company();
    // This computer's production stations: ordered by printer path (routed
    // mode), or the first one (single-ticket mode; an empty station when
    // there is none).
    QList<PrinterStation> routedStations(const QString &computer);
    PrinterStation singleStation(const QString &computer);
    // The ID of the product group named `name`; 0 when there is none.
    int groupId(const QString &name);

    // The pending rows of `mesa` in group `grupo` (routed mode; its second
    // halves are looked up by group in the normal layout only), or of the
    // whole table (single-ticket mode, `grupo` 0).
    QList<PendingItem> routedItems(int mesa, int grupo, Layout layout);
    QList<PendingItem> singleItems(int mesa);

    // The tables with pending kitchen rows, in order.
    QList<int> pendingTables();
    // The pending rows of `mesa` with when each was ordered (DATA and HORA;
    // invalid when the row does not say).
    struct PendingAge {
        int id = 0;
        QDateTime ordered;
    };
    QList<PendingAge> pendingAges(int mesa);
    // The printer paths of this computer's kitchen stations, as `routing`
    // uses them (none for a single ticket without a station or a path).
    QStringList kitchenPaths(Routing routing, const QString &computer);

    // Marks rows printed by ID, and every second half of the given first
    // halves; under a hold, commits them there and takes the rest again.
    void markPrinted(const QList<int> &rows, const QList<int> &pizzas);

    // The pending rows of `mesa` the stations on `path` print (routed), or
    // all of them (single-ticket mode).
    int waitingRows(Routing routing, int mesa, const QString &path, const QString &computer);

    // Order rows as they are now, by ID; a row that is no more is missing.
    struct CurrentRow {
        int mesa = 0;
        double quantity = 0;
        QString half; // MEIAPIZZA as "SIM" or "NAO"
        int idPizza = 0; // IDPIZZA, 0 for none
        bool open = true; // STATUS "A"
    };
    QHash<int, CurrentRow> currentRows(const QList<int> &ids);

private:
    // A statement with its parameters and their values, in the same order.
    struct Call {
        QString sql;
        QList<data::ParamSpec> specs;
        QList<QVariant> values;
    };

    std::unique_ptr<data::Query> bound(const Call &call);
    QList<data::Row> rows(const Call &call);
    void execute(const Call &call);
    QString firstText(const QString &sql);
    // The rows `items` returns, each with its second half from `halves`
    // (whose last parameter, the first half's ID, is added here).
    QList<PendingItem> pendingItems(const Call &items, Call halves);
    TicketItem ticketItem(const data::Row &row, bool halfPizza);
    QStringList additions(int id, const char *tipo);

    data::DatabaseConnection &connection_;
    QList<ExecutedStatement> *trace_;
    void takePending();

    TableHold *hold_ = nullptr;
    int heldMesa_ = 0;
    QSet<int> held_;
};

} // namespace kitchen

} // namespace comanda::printing
