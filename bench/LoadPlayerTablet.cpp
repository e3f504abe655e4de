/*
 * Plays one tablet that takes orders and keeps a ledger of what the server confirmed, refused or
 * left open. Each order runs from table and header through rows, kitchen and check to closing. The
 * provider calls and the echo go through one function that times them and turns errors into two
 * exceptions: Disconnected, after which the next call opens a new connection, and CallFailed,
 * which keeps the session. Either exception ends normal play, and the settling loop then reads the
 * table back and repeats until the order is closed or the run is stopped hard. The tablets meet in
 * the control object, whose counters are atomic.
 */
#include "LoadPlayerTablet.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTime>

namespace comanda::load {

namespace {

constexpr const char *Method = "TServerMethods1.";

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

// Column index of a data packet by name.
int column(const QJsonObject &packet, const QString &name)
{
    const QJsonArray columns = packet.value(QLatin1String("columns")).toArray();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).toObject().value(QLatin1String("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // QJsonArray::at answers an index out of range with an undefined value, so a column that is
    // missing reads as 0 or as an empty string in the callers.
    return -1;
}

// Matches the row tokens (K007X00012) and the probe marks (T007M00003) alike. The captured three
// digits are the tablet's index, which noteError compares with its own.
const QRegularExpression &foreignMark()
{
    static const QRegularExpression mark(QStringLiteral("[KT](\\d{3})[XM]\\d{5}"));
    return mark;
}

} // namespace

// A negative count means no limit. A failed exchange reloads the count, so with one order left and
// two tablets asking, one swaps 1 for 0 and the other then sees 0 and gets false. A plain
// decrement could take the count below zero, which would turn it into no limit.
bool RunControl::takeOrder()
{
    int left = ordersLeft.load();
    while (left != 0) {
        if (left < 0)
            return true;
        if (ordersLeft.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

// Durations are appended as single samples and counts are added, so merging the same tablet twice
// would count it twice.
void CallStats::merge(const CallStats &other)
{
    for (const auto &[op, values] : other.millis)
        millis[op].insert(millis[op].end(), values.begin(), values.end());
    for (const auto &[kind, count] : other.errorsByKind)
        errorsByKind[kind] += count;
    for (const auto &[text, count] : other.errorTexts)
        errorTexts[text] += count;
    calls += other.calls;
    reconnects += other.reconnects;
}

Tablet::Tablet(int index, std::uint32_t seed, RunControl &control)
    : index_(index), control_(control), random_(seed), tableBusy_(static_cast<size_t>(control.tablesPerTablet), false)
{
}

Tablet::~Tablet() = default;

void Tablet::run()
{
    try {
        // Orders pick products from the menu, so none starts before it is filled. A server that is
        // not up yet, or that fails while the menu is read, only costs another attempt.
        for (int attempt = 0; menu_.empty(); ++attempt) {
            try {
                ensureConnected();
                readMenu();
            } catch (const Disconnected &) {
            } catch (const CallFailed &) {
            }
            // The pause doubles from 100 ms to 800 ms, and from the fifth attempt on it is the cap
            // of 1000 ms.
            if (menu_.empty())
                QThread::msleep(static_cast<unsigned long>(std::min(1000, 100 << std::min(attempt, 4))));
        }
        // The last call is tested first, so a run that is ending takes no further order from the
        // shared count. It does not interrupt the order in play.
        while (!control_.lastCall.load() && control_.takeOrder()) {
            // Declared outside the try block so that settle still knows the table, the rows and a
            // pending transfer when playOrder throws.
            Order order;
            try {
                playOrder(order);
                continue;
            } catch (const Disconnected &) {
            } catch (const CallFailed &) {
            }
            settle(order);
        }
    } catch (const Stopped &) {
    }
    if (client_)
        client_->disconnect();
    client_.reset();
}

// --- The flow ---------------------------------------------------------------

void Tablet::playOrder(Order &order)
{
    order.table = freeTable();
    // Turns a table number back into this tablet's slot: tablet 2 with 10 tables each holds tables
    // 21 to 30, so table 25 is slot 25 - 1 - 20 = 4.
    tableBusy_[static_cast<size_t>(order.table - 1 - index_ * control_.tablesPerTablet)] = true;
    const int table = order.table;

    open(QStringLiteral("dsBloqueado"), {{QStringLiteral("p1"), table}});
    open(QStringLiteral("dsExisteMesa"), {{QStringLiteral("p1"), table}});
    const int waiter = 1 + static_cast<int>(random_() % 3);
    execute(QStringLiteral("dsVendeItem"),
            {{QStringLiteral("PID_EMPRESA"), 1},
             {QStringLiteral("PID_VENDEDOR"), waiter},
             {QStringLiteral("PID_CLIENTE"), 1},
             {QStringLiteral("PTIPO_COMANDA"), QStringLiteral("MESA")},
             {QStringLiteral("PQTDE_LUGARES"), 4},
             {QStringLiteral("PSTATUS"), QStringLiteral("A")},
             {QStringLiteral("PDATA_ABERT"), today()},
             {QStringLiteral("PHORA_ABERT"), now()},
             {QStringLiteral("PMESA"), table},
             {QStringLiteral("PFECHOUMESA"), QStringLiteral("N")}});
    // The header is sent first and its id read back here because the rows carry that id in
    // PID_COMANDA. An answer without rows leaves 0.
    const QJsonObject header =
        open(QStringLiteral("dsIDComanda"), {{QStringLiteral("p1"), table}, {QStringLiteral("p2"), QStringLiteral("A")}});
    const QJsonArray headerRows = header.value(QLatin1String("rows")).toArray();
    order.comanda = headerRows.isEmpty() ? 0 : headerRows.at(0).toArray().at(0).toInt();

    // One or two rounds of one to four rows each, and in four of ten rounds a half-and-half pizza
    // on top. The row that gets extras is drawn from the whole order, so in a second round it may
    // be one already sent to the kitchen.
    const int rounds = 1 + static_cast<int>(random_() % 2);
    for (int round = 0; round < rounds; ++round) {
        placeRows(order, 1 + static_cast<int>(random_() % 4));
        if (random_() % 10 < 4)
            placeHalfAndHalf(order);
        if (random_() % 2 == 0 && !order.rows.empty())
            addExtras(order, order.rows[random_() % order.rows.size()]);
        sendToKitchen(order);
    }
    // Three in ten orders change tables and eight in ten ask for the check. The change comes
    // before the total and the check, so both are asked for the table that holds the rows by then.
    probeSession();
    if (random_() % 10 < 3)
        transfer(order);
    open(QStringLiteral("dsTotalMesa"), {{QStringLiteral("p1"), order.table}});
    if (random_() % 10 < 8)
        askCheck(order);
    close(order);
}

// Brings an interrupted order to its end. Every step can be repeated: a failure goes back to the
// top of the loop, which has no limit of attempts and ends only with a closed order or a hard
// stop. An order without a table has nothing to settle.
void Tablet::settle(Order &order)
{
    if (order.table == 0)
        return;
    for (int attempt = 0;; ++attempt) {
        if (control_.hardStop.load()) {
            giveUp(order);
            return;
        }
        try {
            ensureConnected();
            // A new session reads the groups before it goes on with the order. The flag is cleared
            // only after the read succeeded, so a failure repeats it. It is still set from the
            // very first connection, so a tablet's first settling reads the groups even without a
            // reconnect.
            if (freshSession_) {
                open(QStringLiteral("dsGrupos"));
                freshSession_ = false;
            }
            // A target still set means the transfer was not confirmed in full. It must be finished
            // before the rows are read: if they had already moved, the old table would show none
            // of them and syncRows would mark the unconfirmed ones absent.
            if (order.transferTo != 0)
                transfer(order);
            syncRows(order);
            // Rows that exist but whose kitchen send was not confirmed go out before the table is
            // closed. One such row is enough, since the send is for the whole table.
            bool unsent = false;
            for (size_t i : order.rows) {
                const RowRecord &row = ledger_.rows[i];
                unsent = unsent || (!row.absent && !row.sendAcknowledged);
            }
            if (unsent)
                sendToKitchen(order);
            close(order);
            return;
        } catch (const Disconnected &) {
        } catch (const CallFailed &) {
        } catch (const Stopped &) {
            // The rows are marked before the exception goes on to run, which ends the tablet's
            // loop.
            giveUp(order);
            throw;
        }
        // Waits 100, 200, 400, 800 and 1600 ms, then 2000 ms each time.
        QThread::msleep(static_cast<unsigned long>(std::min(2000, 100 << std::min(attempt, 5))));
    }
}

// Marks all rows of the order, the confirmed ones too. The table stays busy, so later orders avoid
// it while another one is free.
void Tablet::giveUp(Order &order)
{
    ++ledger_.ordersUnsettled;
    for (size_t i : order.rows)
        ledger_.rows[i].unsettled = true;
}

// The record is made before the request is sent, so a row whose answer is lost is still known. It
// returns an index and not a reference, because the ledger's vector may move its elements when it
// grows.
size_t Tablet::newRow(Order &order, const Product &product)
{
    RowRecord row;
    // Tablet 7 with counter 42 gives K007X00042. The token must stay ten characters long, since
    // openRowIds cuts exactly that many from the product text.
    row.token = QStringLiteral("K%1X%2").arg(index_, 3, 10, QLatin1Char('0')).arg(nextToken_++, 5, 10, QLatin1Char('0'));
    row.tablet = index_;
    row.group = product.group;
    // The tables a row has been on, in order; the last one is where it is now.
    row.tables.push_back(order.table);
    ledger_.rows.push_back(std::move(row));
    order.rows.push_back(ledger_.rows.size() - 1);
    return ledger_.rows.size() - 1;
}

// What a careless waiter or an attacker types into an order's texts: tags
// of the printers' vocabulary and printer commands (ESC p: the drawer's
// pulse; GS V: a cut), line breaks. They must print as written.
const char *const HostileProducts[] = {"</ce>", "<e><c>", "\x1bp0\x19\x19", "\x1dV0<ce>", "<n>\r\n"};
const char *const HostileDetails[] = {"sem azeitona </ce>", "<e>GS\x1dV0 fim", "\x1bp0\x19\x19 gaveta", "<c><ce>x\r\ny</ce>"};
const char *const HostileUnits[] = {"<n>", "</>", "\x1bp"};

QJsonObject Tablet::rowParams(const Order &order, const RowRecord &row, const Product &product, int item)
{
    static const char *const details[] = {"", "", "", "sem gelo", "bem passado", "capricha no molho, por favor"};
    // Three of the six texts are empty, so about half of the rows carry no detail.
    QJsonObject params = plainRowParams(order, row, product, item, QLatin1String(details[random_() % std::size(details)]));
    // insert replaces the values already set under these keys. The token stays in front of the
    // hostile text, so the row can still be found by its first ten characters, and the whole is
    // cut to 150 characters as in the plain row.
    if (control_.hostileText) {
        params.insert(QStringLiteral("PPRODUTO"),
                      (row.token + QLatin1Char(' ') + QLatin1String(HostileProducts[random_() % std::size(HostileProducts)])
                       + product.description)
                          .left(150));
        params.insert(QStringLiteral("PDETALHEITEM"), QLatin1String(HostileDetails[random_() % std::size(HostileDetails)]));
        params.insert(QStringLiteral("PUNIDADE"), QLatin1String(HostileUnits[random_() % std::size(HostileUnits)]));
    }
    return params;
}

// The quantity is 1, so price and total are the same. The waiter follows from the tablet (tablet 4
// gives 1 + 4 % 3 = 2) and can differ from the one drawn for the header.
QJsonObject Tablet::plainRowParams(const Order &order, const RowRecord &row, const Product &product, int item,
                                   const QString &detail)
{
    return {{QStringLiteral("PMESA"), order.table},
            {QStringLiteral("PDATA"), today()},
            {QStringLiteral("PHORA"), now()},
            {QStringLiteral("PHORA_ABERT"), now()},
            {QStringLiteral("PITEM"), item},
            {QStringLiteral("PID_COMANDA"), order.comanda},
            {QStringLiteral("PID_VENDEDOR"), 1 + index_ % 3},
            {QStringLiteral("PCODIGO_INTERNO"), product.code},
            {QStringLiteral("PQTDE"), 1},
            {QStringLiteral("PVALOR"), product.price},
            {QStringLiteral("PTOTAL"), product.price},
            {QStringLiteral("PTIPO_COMANDA"), QStringLiteral("MESA")},
            {QStringLiteral("PUNIDADE"), QStringLiteral("UN")},
            {QStringLiteral("PPRODUTO"), (row.token + QLatin1Char(' ') + product.description).left(150)},
            {QStringLiteral("PGTIN"), product.code},
            {QStringLiteral("PECF_ICMS_ST"), QStringLiteral("F")},
            {QStringLiteral("PSTATUS"), QStringLiteral("A")},
            {QStringLiteral("PSEL"), QStringLiteral("S")},
            {QStringLiteral("PCANCELADO"), QStringLiteral("N")},
            {QStringLiteral("PCODGRUPO"), product.groupId},
            {QStringLiteral("PDETALHEITEM"), detail},
            {QStringLiteral("PMEIAPIZZA"), QStringLiteral("NAO")},
            {QStringLiteral("PIDPIZZA"), 0}};
}

void Tablet::placeRows(Order &order, int count)
{
    // Drinks are listed twice, so they come up in two of six draws.
    static const char *const groups[] = {"PIZZAS", "BEBIDAS", "BEBIDAS", "PRATOS", "SOBREMESAS", "CAFES"};
    for (int i = 0; i < count; ++i) {
        // Claims one kill request for this tablet. The loop ends with a positive value only when
        // the exchange succeeded: with one request and two tablets, one leaves with 1 and the
        // other reloads 0 and places its row as usual.
        int kills = control_.killRequests.load();
        while (kills > 0 && !control_.killRequests.compare_exchange_weak(kills, kills - 1)) {
        }
        // killRequest ends by throwing Disconnected, so the remaining rows of this round are not
        // placed.
        if (kills > 0)
            killRequest(order);
        const Product &product = pick(QLatin1String(groups[random_() % std::size(groups)]));
        const size_t index = newRow(order, product);
        try {
            // newRow has already added the row, so the first item of an order has number 1. If the
            // connection breaks here, the row stays neither acknowledged nor absent until syncRows
            // has looked at the table.
            execute(QStringLiteral("dsVendeItem2"),
                    rowParams(order, ledger_.rows[index], product, static_cast<int>(order.rows.size())));
            ledger_.rows[index].acknowledged = true;
        } catch (const CallFailed &) {
            ledger_.rows[index].absent = true; // the statement failed: nothing was inserted
            throw;
        }
    }
}

// Places two full-price rows first and then turns them into halves with two updates, which need
// the ids the database gave the rows.
void Tablet::placeHalfAndHalf(Order &order)
{
    const Product &first = pick(QStringLiteral("PIZZAS"));
    const Product &second = pick(QStringLiteral("PIZZAS"));
    size_t halves[2];
    const Product *products[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        halves[i] = newRow(order, *products[i]);
        ledger_.rows[halves[i]].secondHalf = i == 1;
        try {
            execute(QStringLiteral("dsVendeItem2"),
                    rowParams(order, ledger_.rows[halves[i]], *products[i], static_cast<int>(order.rows.size())));
            ledger_.rows[halves[i]].acknowledged = true;
        } catch (const CallFailed &) {
            ledger_.rows[halves[i]].absent = true;
            throw;
        }
    }
    // The ids are found by token in the table's rows. If either is missing, the two rows stay as
    // whole pizzas.
    const QHash<QString, int> ids = openRowIds(order.table);
    const int firstId = ids.value(ledger_.rows[halves[0]].token);
    const int secondId = ids.value(ledger_.rows[halves[1]].token);
    if (firstId == 0 || secondId == 0)
        return;
    // Each half costs half of its own pizza: one of 40.00 goes in as 20.00. P4 ties the pair
    // together, with 0 on the first half and the first half's id on the second.
    execute(QStringLiteral("dspAltMeia"),
            {{QStringLiteral("P1"), first.price / 2},
             {QStringLiteral("P2"), first.price / 2},
             {QStringLiteral("P3"), QStringLiteral("SIM")},
             {QStringLiteral("P4"), 0},
             {QStringLiteral("P5"), 0.5},
             {QStringLiteral("P0"), firstId}});
    execute(QStringLiteral("dspAltMeia"),
            {{QStringLiteral("P1"), second.price / 2},
             {QStringLiteral("P2"), second.price / 2},
             {QStringLiteral("P3"), QStringLiteral("SIM")},
             {QStringLiteral("P4"), firstId},
             {QStringLiteral("P5"), 0.5},
             {QStringLiteral("P0"), secondId}});
}

void Tablet::addExtras(Order &order, size_t row)
{
    const RowRecord &record = ledger_.rows[row];
    // Extras go to whole products and to first halves, not to second halves or to rows that were
    // not inserted.
    if (record.absent || record.secondHalf)
        return;
    const int id = openRowIds(order.table).value(record.token);
    // The hash gives 0 for a token it does not hold, so 0 means that the row is not on the table.
    if (id == 0)
        return;
    // The product code: the tablet knows it from the menu; find it by the row's group.
    const QJsonObject rows = open(QStringLiteral("dsConsultaMesa"), {{QStringLiteral("p1"), order.table}});
    const int idColumn = column(rows, QStringLiteral("ID"));
    const int gtinColumn = column(rows, QStringLiteral("GTIN"));
    const int recipeColumn = column(rows, QStringLiteral("IDRECEITA"));
    QString code;
    int recipe = 0;
    // Finds the row by its id. Its GTIN is the product code, because plainRowParams sends the code
    // in PGTIN.
    for (const QJsonValue &value : rows.value(QLatin1String("rows")).toArray()) {
        const QJsonArray fields = value.toArray();
        if (fields.at(idColumn).toInt() == id) {
            code = fields.at(gtinColumn).toString();
            recipe = fields.at(recipeColumn).toInt();
        }
    }
    const QJsonObject offers = open(QStringLiteral("dspAdicionais"), {{QStringLiteral("p1"), code}});
    const QJsonArray offerRows = offers.value(QLatin1String("rows")).toArray();
    if (!offerRows.isEmpty()) {
        const QJsonArray offer = offerRows.at(static_cast<qsizetype>(random_() % offerRows.size())).toArray();
        const QString extra = offer.at(column(offers, QStringLiteral("CODIGO"))).toString();
        const double price = offer.at(column(offers, QStringLiteral("VALOR"))).toDouble();
        execute(QStringLiteral("dspInsereAdic"),
                {{QStringLiteral("P0"), QStringLiteral("I")},
                 {QStringLiteral("P1"), extra},
                 {QStringLiteral("P2"), price},
                 {QStringLiteral("P3"), id},
                 {QStringLiteral("P4"), QString()}});
        execute(QStringLiteral("dspAltAdic"), {{QStringLiteral("P1"), price}, {QStringLiteral("P2"), id}});
    }
    // A recipe of 0 means the product has none. An ingredient goes in with kind E and price 0, so
    // no price call follows it.
    if (recipe != 0) {
        const QJsonObject ingredients = open(QStringLiteral("dspConsRet"), {{QStringLiteral("p1"), recipe}});
        const QJsonArray ingredientRows = ingredients.value(QLatin1String("rows")).toArray();
        if (!ingredientRows.isEmpty()) {
            const QJsonArray ingredient = ingredientRows.at(static_cast<qsizetype>(random_() % ingredientRows.size())).toArray();
            execute(QStringLiteral("dspInsereAdic"),
                    {{QStringLiteral("P0"), QStringLiteral("E")},
                     {QStringLiteral("P1"), ingredient.at(column(ingredients, QStringLiteral("CODIGO"))).toString()},
                     {QStringLiteral("P2"), 0},
                     {QStringLiteral("P3"), id},
                     {QStringLiteral("P4"), QString()}});
        }
    }
    open(QStringLiteral("dspConsAdic"), {{QStringLiteral("p1"), id}});
}

// The request names only the table, so what the send means for each row is worked out here from
// the row's own state.
void Tablet::sendToKitchen(Order &order)
{
    if (!control_.kitchenAvailable.load())
        return;
    try {
        execute(QStringLiteral("dsImprime"), {{QStringLiteral("p1"), order.table}});
    } catch (const Disconnected &) {
        // With the connection lost, the tablet cannot tell whether the server took the send. Only
        // rows not confirmed by an earlier send are marked: after a good first round and a cut in
        // the second, the first round's rows stay clear. A mark once set is kept.
        for (size_t i : order.rows)
            ledger_.rows[i].sendInterrupted = ledger_.rows[i].sendInterrupted || !ledger_.rows[i].sendAcknowledged;
        throw;
    }
    for (size_t i : order.rows) {
        RowRecord &row = ledger_.rows[i];
        // A row whose insertion is not confirmed does not count as sent, even though the table's
        // send succeeded.
        if (row.acknowledged && row.tables.back() == order.table)
            row.sendAcknowledged = true;
    }
}

void Tablet::askCheck(Order &order)
{
    if (!control_.checksAvailable.load())
        return;
    // The rows expected on the check are collected before the request: confirmed ones as required,
    // those of unknown fate as optional. The record enters the ledger only after the request
    // succeeded, so a check that failed leaves no expectation.
    CheckRecord check;
    check.tablet = index_;
    check.table = order.table;
    for (size_t i : order.rows) {
        const RowRecord &row = ledger_.rows[i];
        if (row.absent || row.tables.back() != order.table)
            continue;
        (row.acknowledged ? check.required : check.optional).append(row.token);
    }
    execute(QStringLiteral("dspResumo"),
            {{QStringLiteral("P1"), QString::number(order.table)},
             {QStringLiteral("P2"), 1 + static_cast<int>(random_() % 4)},
             {QStringLiteral("P3"), 0},
             {QStringLiteral("P4"), 0},
             {QStringLiteral("P5"), QStringLiteral("1")}});
    ledger_.checks.push_back(std::move(check));
}

void Tablet::transfer(Order &order)
{
    // The target is chosen once and kept in the order until both calls have succeeded, so a
    // repeated transfer goes to the same table and not to a third one.
    if (order.transferTo == 0) {
        order.transferTo = freeTable();
        tableBusy_[static_cast<size_t>(order.transferTo - 1 - index_ * control_.tablesPerTablet)] = true;
    }
    const QJsonObject params{{QStringLiteral("p1"), order.transferTo}, {QStringLiteral("p2"), order.table}};
    execute(QStringLiteral("dsTransfere"), params);
    execute(QStringLiteral("dsTransfere2"), params);
    // The rows' history and the order change only after both calls. Rows are matched by their last
    // table elsewhere, so they must move together with the order.
    for (size_t i : order.rows)
        ledger_.rows[i].tables.push_back(order.transferTo);
    // The old table is freed while the order still holds its number, before the next line
    // overwrites it.
    tableBusy_[static_cast<size_t>(order.table - 1 - index_ * control_.tablesPerTablet)] = false;
    order.table = order.transferTo;
    order.transferTo = 0;
}

// If either call throws, the table stays busy and the order is not counted as completed; settle
// then comes back and sends both again.
void Tablet::close(Order &order)
{
    execute(QStringLiteral("dsCancela3"), {{QStringLiteral("p1"), order.table}, {QStringLiteral("p2"), QStringLiteral("A")}});
    execute(QStringLiteral("dsCancela2"), {{QStringLiteral("p1"), order.table}, {QStringLiteral("p2"), QStringLiteral("A")}});
    tableBusy_[static_cast<size_t>(order.table - 1 - index_ * control_.tablesPerTablet)] = false;
    ++ledger_.ordersCompleted;
}

// Decides the rows whose answer was lost: one found on the table was inserted, one not found was
// not. A confirmed row that is not found keeps its confirmation, so the ledger still says it was
// stored.
void Tablet::syncRows(Order &order)
{
    const QHash<QString, int> ids = openRowIds(order.table);
    for (size_t i : order.rows) {
        RowRecord &row = ledger_.rows[i];
        if (ids.contains(row.token))
            row.acknowledged = true;
        else if (!row.acknowledged)
            row.absent = true;
    }
}

// Answers that must be this session's own: an echo of a mark, and the
// error of a bad value that carries the mark.
void Tablet::probeSession()
{
    const QString mark =
        QStringLiteral("T%1M%2").arg(index_, 3, 10, QLatin1Char('0')).arg(nextMarker_++, 5, 10, QLatin1Char('0'));
    const QString echoed =
        call(QStringLiteral("EchoString"), QLatin1String(Method) + QStringLiteral("EchoString"), QJsonArray{mark}).toString();
    if (echoed != mark)
        ledger_.crossed.push_back({index_, QStringLiteral("echo of %1 answered %2").arg(mark, echoed)});
    // The counter has already moved on when the mark was made, so a value of 4 goes on to the bad
    // value while 5 and 6 return here.
    if (nextMarker_ % 3 != 1) // the first probe of a tablet and every third after it
        return;
    try {
        // The letter in front makes the value unusable as a table number. The failure is expected
        // and caught here, so the order goes on, while a lost connection still leaves the
        // function.
        open(QStringLiteral("dsConsultaMesa"), {{QStringLiteral("p1"), QStringLiteral("X") + mark}});
        ledger_.crossed.push_back({index_, QStringLiteral("bad value %1 was accepted").arg(mark)});
    } catch (const CallFailed &failure) {
        if (failure.error.message.contains(mark))
            ++ledger_.badInputAnswered;
        else
            ledger_.crossed.push_back({index_, QStringLiteral("bad value %1 answered: %2").arg(mark, failure.error.message)});
    }
}

// The tablet dies in the middle of a request: a fresh connection sends an
// order row and is cut at once, then the tablet starts again and settles.
void Tablet::killRequest(Order &order)
{
    ++ledger_.killedRequests;
    const Product &product = pick(QStringLiteral("PRATOS"));
    // The row is in the ledger before it is sent, since nobody will read an answer for it;
    // syncRows later finds out whether it was inserted.
    const size_t index = newRow(order, product);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), control_.port);
    if (socket.waitForConnected(3000)) {
        // A request is one line of compact JSON, ended by the line break.
        const auto line = [](const QString &method, const QJsonValue &params) {
            return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                             {QStringLiteral("id"), 1},
                                             {QStringLiteral("method"), method},
                                             {QStringLiteral("params"), params}})
                       .toJson(QJsonDocument::Compact)
                + '\n';
        };
        socket.write(line(QStringLiteral("Session.Authenticate"), QJsonArray{control_.accessKey}));
        socket.waitForBytesWritten(3000);
        // Waits for the answer to the authentication so that the row is sent on an accepted
        // session. It gives up after three seconds without new data.
        while (!socket.canReadLine() && socket.waitForReadyRead(3000)) {
        }
        socket.write(line(QLatin1String(Method) + QStringLiteral("AS_Execute"),
                          QJsonObject{{QStringLiteral("ProviderName"), QStringLiteral("dsVendeItem2")},
                                      {QStringLiteral("Params"), rowParams(order, ledger_.rows[index], product, 99)}}));
        // abort drops whatever is still in the socket's buffer, so the row has to be written out
        // before the cut.
        socket.waitForBytesWritten(3000);
        socket.abort();
    }
    // The tablet's regular connection goes too, so settling begins with a new session.
    if (client_)
        client_->disconnect();
    client_.reset();
    // Reading the table too early would mark the row absent while the server is still inserting
    // it.
    QThread::msleep(500); // the cut request finishes on the server meanwhile
    throw Disconnected{};
}

// --- Reading ---------------------------------------------------------------

QHash<QString, int> Tablet::openRowIds(int table)
{
    const QJsonObject packet = open(QStringLiteral("dsConsultaMesa"), {{QStringLiteral("p1"), table}});
    const int idColumn = column(packet, QStringLiteral("ID"));
    const int productColumn = column(packet, QStringLiteral("PRODUTO"));
    QHash<QString, int> ids;
    for (const QJsonValue &value : packet.value(QLatin1String("rows")).toArray()) {
        const QJsonArray fields = value.toArray();
        // The key is the token at the start of the product text. When two rows begin with the same
        // ten characters, the later one replaces the earlier.
        ids.insert(fields.at(productColumn).toString().left(10), fields.at(idColumn).toInt());
    }
    return ids;
}

void Tablet::readMenu()
{
    const QJsonObject groups = open(QStringLiteral("dsGrupos"));
    // Filled apart and moved in at the end, so a failure between two groups leaves the menu empty
    // and run reads it again from the start.
    std::vector<Product> menu;
    for (const QJsonValue &value : groups.value(QLatin1String("rows")).toArray()) {
        const QJsonArray group = value.toArray();
        const int id = group.at(column(groups, QStringLiteral("ID"))).toInt();
        const QString name = group.at(column(groups, QStringLiteral("DESCRICAO"))).toString();
        const QJsonObject products = open(QStringLiteral("dsProdutos"), {{QStringLiteral("p1"), id}});
        for (const QJsonValue &row : products.value(QLatin1String("rows")).toArray()) {
            const QJsonArray product = row.toArray();
            menu.push_back({product.at(column(products, QStringLiteral("CODIGO"))).toString(),
                            product.at(column(products, QStringLiteral("DESCRICAO"))).toString(), name, id,
                            product.at(column(products, QStringLiteral("VENDA"))).toDouble(),
                            product.at(column(products, QStringLiteral("IDRECEITA"))).toInt()});
        }
    }
    menu_ = std::move(menu);
}

// A group without products falls back to the whole menu, which must not be empty. The reference
// points into the menu and holds as long as the menu is not replaced.
const Tablet::Product &Tablet::pick(const QString &group)
{
    std::vector<const Product *> candidates;
    for (const Product &product : menu_)
        if (product.group == group)
            candidates.push_back(&product);
    if (candidates.empty())
        return menu_.at(random_() % menu_.size());
    return *candidates[random_() % candidates.size()];
}

// Starts at a random slot and goes once round the tablet's own block: with 10 tables and start 8
// it tries slots 8, 9, 0, 1 and so on. When all are busy it returns the table of the starting
// slot. It does not mark the table; the caller does.
int Tablet::freeTable()
{
    const int count = control_.tablesPerTablet;
    const int start = static_cast<int>(random_() % static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        const int slot = (start + i) % count;
        if (!tableBusy_[static_cast<size_t>(slot)])
            return index_ * count + slot + 1;
    }
    return index_ * count + start + 1;
}

// --- Calls -----------------------------------------------------------------

void Tablet::think()
{
    // Draws evenly from 0 to twice the set time, both included, so the mean is the set time: 200
    // gives 0 to 400 ms.
    if (control_.thinkMs > 0)
        QThread::msleep(static_cast<unsigned long>(random_() % static_cast<unsigned>(2 * control_.thinkMs + 1)));
}

void Tablet::ensureConnected()
{
    for (int attempt = 0; !client_; ++attempt) {
        if (control_.hardStop.load())
            throw Stopped{};
        // The client becomes the tablet's own only after it has authenticated; one that fails on
        // the way is destroyed at the end of this attempt.
        auto client = std::make_unique<client::RpcClient>();
        try {
            client->connectTo(QStringLiteral("127.0.0.1"), control_.port, 3000);
            client->authenticate(control_.accessKey);
            client_ = std::move(client);
            freshSession_ = true;
            // A first connection that succeeds at once is not a reconnect; one that needed a
            // second attempt is counted.
            if (attempt > 0 || stats_.calls > 0)
                ++stats_.reconnects;
        } catch (const client::RpcError &) {
            // Waits 50 ms, doubling to 800 ms, then 1000 ms. The hard stop is looked at before
            // each attempt, so it is noticed after the current wait.
            QThread::msleep(static_cast<unsigned long>(std::min(1000, 50 << std::min(attempt, 5))));
        }
    }
}

// The first match decides. Code 0 is the case in which call gives up the connection, whether by
// timeout or by a break.
QString Tablet::errorKind(const client::RpcError &error) const
{
    if (error.code == 0)
        return error.message.contains(QLatin1String("in time")) ? QStringLiteral("timeout") : QStringLiteral("connection");
    if (error.code == -32001 || error.code == -32002)
        return QStringLiteral("access");
    // The range JSON-RPC uses for its own errors, such as -32601 for an unknown method.
    if (error.code <= -32600 && error.code >= -32700)
        return QStringLiteral("protocol");
    // Only this tablet's own mark counts as expected. Another tablet's mark falls through to the
    // kinds below, and noteError records it as crossed.
    if (error.message.contains(QStringLiteral("T%1M").arg(index_, 3, 10, QLatin1Char('0'))))
        return QStringLiteral("bad input (expected)");
    if (error.message.contains(QLatin1String("not available in this build")))
        return QStringLiteral("printing not available");
    if (error.message.startsWith(QLatin1String("TCP:")) || error.message.contains(QLatin1String("Porta")))
        return QStringLiteral("printer");
    return QStringLiteral("database/server");
}

void Tablet::noteError(const QString &op, const client::RpcError &error)
{
    const QString kind = errorKind(error);
    ++stats_.errorsByKind[kind];
    // Expected errors are left out because each carries its own mark and would make an entry of
    // its own. The cut at 90 characters lets messages that differ only in their tail share one
    // count.
    if (kind != QLatin1String("bad input (expected)"))
        ++stats_.errorTexts[op + QStringLiteral(": ") + error.message.left(90)];
    // A mark of another tablet in this tablet's error: an answer crossed sessions.
    auto marks = foreignMark().globalMatch(error.message);
    while (marks.hasNext()) {
        const auto match = marks.next();
        if (match.captured(1).toInt() != index_)
            ledger_.crossed.push_back(
                {index_, QStringLiteral("%1 failed with another tablet's text: %2").arg(op, error.message)});
    }
}

// The thinking pause and any reconnecting come before the clock starts, so the samples hold the
// request alone. Failed calls are timed too, under the same operation name.
QJsonValue Tablet::call(const QString &op, const QString &method, const QJsonValue &params, int timeoutMs)
{
    think();
    ensureConnected();
    const auto start = Clock::now();
    ++stats_.calls;
    try {
        QJsonValue result = client_->call(method, params, timeoutMs);
        stats_.millis[op].push_back(std::chrono::duration<float, std::milli>(Clock::now() - start).count());
        control_.successfulCalls.fetch_add(1);
        return result;
    } catch (const client::RpcError &error) {
        stats_.millis[op].push_back(std::chrono::duration<float, std::milli>(Clock::now() - start).count());
        noteError(op, error);
        // The connection is given up and the next call opens a new one. With any other code the
        // server did answer, so the session is kept and the error is passed on.
        if (error.code == 0) {
            client_->disconnect();
            client_.reset();
            throw Disconnected{};
        }
        throw CallFailed{error};
    }
}

// The provider's name is also the name under which the call is timed and its errors are counted.
QJsonValue Tablet::execute(const QString &provider, const QJsonObject &params, int timeoutMs)
{
    return call(provider, QLatin1String(Method) + QStringLiteral("AS_Execute"),
                QJsonObject{{QStringLiteral("ProviderName"), provider}, {QStringLiteral("Params"), params}}, timeoutMs);
}

QJsonObject Tablet::open(const QString &provider, const QJsonObject &params)
{
    QJsonObject request{{QStringLiteral("ProviderName"), provider}};
    // A provider without parameters is asked without the Params key. An answer that is not an
    // object becomes an empty one, which the callers read as no rows.
    if (!params.isEmpty())
        request.insert(QStringLiteral("Params"), params);
    return call(provider, QLatin1String(Method) + QStringLiteral("AS_GetRecords"), request).toObject();
}

} // namespace comanda::load
