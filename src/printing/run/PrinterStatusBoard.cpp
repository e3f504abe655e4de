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
    if (aNumber != bNumber)
        return aNumber;
    return a < b;
}

} // namespace

PrinterStatusBoard::PrinterState &PrinterStatusBoard::entry(const QString &path)
{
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
        QList<WaitingTable> &waiting = entry(path).waiting;
        const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const WaitingTable &t) { return t.mesa == mesa; });
        if (rows <= 0) {
            if (it == waiting.end())
                return;
            waiting.erase(it);
        } else if (it != waiting.end()) {
            it->rows = rows;
        } else {
            const auto at = std::find_if(waiting.begin(), waiting.end(), [&](const WaitingTable &t) { return tableBefore(mesa, t.mesa); });
            waiting.insert(at, WaitingTable{mesa, rows, QDateTime::currentDateTime()});
        }
    }
    emit changed();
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
    QList<PrinterState> all = printers();
    all.removeIf([](const PrinterState &state) { return !state.failing; });
    return all;
}

std::optional<QString> PrinterStatusBoard::failure(const QString &path) const
{
    std::lock_guard lock(mutex_);
    const auto it = printers_.find(path.toLower());
    if (it == printers_.end() || !it->second.failing)
        return std::nullopt;
    return it->second.lastError;
}

} // namespace comanda::printing
