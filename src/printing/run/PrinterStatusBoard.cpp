/*
 * Keeps one record per printer, keyed by lower-case path, and a list of stale tables, both guarded
 * by one mutex. Reports change them through entry(), placeTable() and setFlag(), while readers get
 * copies, so no caller holds a reference into the board. The reporting methods change the state
 * inside a block that holds the lock and emit changed() after it: a directly connected slot may
 * read the board, which would deadlock if the mutex were still held.
 */
#include "printing/run/PrinterStatusBoard.h"

#include "common/Log.h"

#include <QDebug>
#include <algorithm>

namespace comanda::printing {

namespace {

// Tables in the order a waiter counts them: numbers by value ("9" before
// "10"), other names after them, alphabetically.
bool tableBefore(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return x < y;
    // Just one of the two is a number here and it goes first, so "10" comes before "bar".
    if (aNumber != bNumber)
        return aNumber;
    return a < b;
}

// Table `mesa`'s entry in `list`, ordered by table: removed when `rows` is
// 0, else changed by `update`, or made by `make` and put in its place.
// False when nothing changed.
template <typename Entry, typename Make, typename Update>
bool placeTable(QList<Entry> &list, const QString &mesa, int rows, Make make, Update update)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.mesa == mesa; });
    if (rows <= 0) {
        if (it == list.end())
            return false;
        list.erase(it);
    } else if (it != list.end()) {
        update(*it);
    } else {
        // The new entry goes before the first table that follows it: with 2 and 10 listed, 9 is
        // put before 10. This relies on the list being in order already.
        list.insert(std::find_if(list.begin(), list.end(), [&](const Entry &e) { return tableBefore(mesa, e.mesa); }), make());
    }
    return true;
}

} // namespace

PrinterStatusBoard::PrinterState &PrinterStatusBoard::entry(const QString &path)
{
    // Needs mutex_ held. The first report of a path adds a printer that is not failing; "COM1" and
    // "com1" then share that entry, shown as first spelt.
    auto [it, added] = printers_.try_emplace(path.toLower());
    if (added)
        it->second.path = path;
    return it->second;
}

void PrinterStatusBoard::printed(const QString &path, bool confirmed)
{
    {
        std::lock_guard lock(mutex_);
        PrinterState &state = entry(path);
        // Logged before the reset below, which clears the time the message quotes.
        if (state.failing)
            qInfo().noquote() << QStringLiteral("printer %1 is back (failing since %2)")
                                     .arg(logText(state.path), state.failingSince.toString(QStringLiteral("HH:mm:ss")));
        state.failing = false;
        state.failingSince = QDateTime();
        state.confirmed = confirmed;
        state.lastPrinted = QDateTime::currentDateTime();
    }
    emit changed();
}

void PrinterStatusBoard::failed(const QString &path, const QString &error)
{
    {
        std::lock_guard lock(mutex_);
        PrinterState &state = entry(path);
        // Only the first failure in a row is logged and sets the time: after failures at 12:00 and
        // 12:05 the printer is failing since 12:00, with the error of 12:05.
        if (!state.failing) {
            qWarning().noquote() << QStringLiteral("printer %1 is failing: %2").arg(logText(state.path), logText(error));
            state.failing = true;
            state.failingSince = QDateTime::currentDateTime();
        }
        state.lastError = error;
    }
    emit changed();
}

void PrinterStatusBoard::setWaiting(const QString &path, const QString &mesa, int rows)
{
    {
        std::lock_guard lock(mutex_);
        // A table already waiting keeps its time and changes its count: 3 rows at 12:00 and 5 at
        // 12:10 become 5 rows since 12:00.
        const bool placed = placeTable(
            entry(path).waiting, mesa, rows,
            [&] {
                return WaitingTable{mesa, rows, QDateTime::currentDateTime()};
            },
            [&](WaitingTable &table) { table.rows = rows; });
        if (!placed)
            return;
    }
    emit changed();
}

void PrinterStatusBoard::setFlag(const QString &path, bool PrinterState::*flag, bool value, const QString &onText,
                                 const QString &offText)
{
    {
        std::lock_guard lock(mutex_);
        PrinterState &state = entry(path);
        // Runs may report the same value after each document; leaving here keeps repeats out of
        // the log and spares listeners a signal.
        if (state.*flag == value)
            return;
        const QString text = value ? onText : offText;
        if (!text.isEmpty())
            qWarning().noquote() << QStringLiteral("printer %1: %2").arg(logText(state.path), text);
        state.*flag = value;
    }
    emit changed();
}

void PrinterStatusBoard::setNoConfirmation(const QString &path, bool noConfirmation)
{
    setFlag(path, &PrinterState::noConfirmation, noConfirmation,
            QStringLiteral("answers its status but does not confirm what it prints (sem confirmação): its documents "
                           "count as printed once its status is fine"),
            {});
}

void PrinterStatusBoard::setPaperNearEnd(const QString &path, bool nearEnd)
{
    setFlag(path, &PrinterState::paperNearEnd, nearEnd, QStringLiteral("papel acabando"), QStringLiteral("paper roll changed"));
}

void PrinterStatusBoard::setStale(const QString &mesa, int rows, const QDateTime &since)
{
    // Called just when the table enters the list, so repeated reports do not warn again until its
    // count has dropped to 0 in between.
    const auto make = [&] {
        qWarning().noquote() << QStringLiteral("table %1: %2 kitchen rows pending since %3 wait for a request "
                                               "(comanda-client print-pending %1)")
                                    .arg(logText(mesa))
                                    .arg(rows)
                                    .arg(since.toString(QStringLiteral("HH:mm")));
        return StaleTable{mesa, rows, since};
    };
    {
        std::lock_guard lock(mutex_);
        // Unlike setWaiting(), a repeated report replaces the time too, because the oldest stale
        // row may be another one by now.
        if (!placeTable(stale_, mesa, rows, make, [&](StaleTable &table) { table = StaleTable{mesa, rows, since}; }))
            return;
    }
    emit changed();
}

QList<PrinterStatusBoard::StaleTable> PrinterStatusBoard::staleTables() const
{
    std::lock_guard lock(mutex_);
    return stale_;
}

QList<PrinterStatusBoard::PrinterState> PrinterStatusBoard::printers() const
{
    std::lock_guard lock(mutex_);
    QList<PrinterState> all;
    all.reserve(qsizetype(printers_.size()));
    for (const auto &[key, state] : printers_)
        all.append(state);
    return all;
}

QList<PrinterStatusBoard::PrinterState> PrinterStatusBoard::failingPrinters() const
{
    // printers() takes the lock itself, so holding mutex_ here would deadlock; the filter works on
    // the copy.
    QList<PrinterState> all = printers();
    all.removeIf([](const PrinterState &state) { return !state.failing; });
    return all;
}

std::optional<QString> PrinterStatusBoard::failure(const QString &path) const
{
    std::lock_guard lock(mutex_);
    // Looks the path up without entry(), so that asking about an unknown printer does not add it
    // to the board.
    const auto it = printers_.find(path.toLower());
    // The flag decides, not the text, since lastError outlives the failure.
    if (it == printers_.end() || !it->second.failing)
        return std::nullopt;
    return it->second.lastError;
}

} // namespace comanda::printing
