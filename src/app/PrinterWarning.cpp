/*
 * Turns the printers' states into Portuguese lines for the cashier, in two lists: one of failures,
 * one of milder notices. Both work on the lists and the time handed to them and keep nothing, so
 * one `now` can serve both. Paths and table names go through plain() before they enter a line.
 */
#include "app/PrinterWarning.h"

#include <algorithm>

namespace comanda::app {

namespace {

using printing::PrinterStatusBoard;

// A text of the database or a printer on one line of its own.
QString plain(QString text)
{
    // Replaced one for one; a line end inside a path would otherwise look like the start of
    // another warning.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

QString sinceText(const QDateTime &since, const QDateTime &now)
{
    // Both times are made local before their days are compared: a failure at 23:50 read at 00:10
    // shows its day, one at 20:05 read at 21:00 only the hour.
    const QDateTime local = since.toLocalTime();
    return local.toString(local.date() == now.toLocalTime().date() ? QStringLiteral("HH:mm") : QStringLiteral("dd/MM HH:mm"));
}

QString tablesText(const QList<PrinterStatusBoard::WaitingTable> &waiting)
{
    QStringList names;
    for (const PrinterStatusBoard::WaitingTable &table : waiting.first(std::min(waiting.size(), PrinterWarning::MaxTables)))
        names.append(plain(table.mesa));
    QString text = (waiting.size() == 1 ? QStringLiteral("mesa esperando: ") : QStringLiteral("mesas esperando: "))
        + names.join(QStringLiteral(", "));
    // With 10 tables waiting, 8 are named and the line ends in " e mais 2".
    if (waiting.size() > names.size())
        text += QStringLiteral(" e mais %1").arg(waiting.size() - names.size());
    return text;
}

QString printerLine(const PrinterStatusBoard::PrinterState &printer, const QDateTime &now)
{
    QString line =
        QStringLiteral("Impressora %1 com falha desde %2").arg(plain(printer.path), sinceText(printer.failingSince, now));
    if (!printer.waiting.isEmpty())
        line += QStringLiteral("; ") + tablesText(printer.waiting);
    return line;
}

} // namespace

QStringList PrinterWarning::lines(const QList<PrinterStatusBoard::PrinterState> &failing, const QDateTime &now)
{
    QStringList lines;
    for (const PrinterStatusBoard::PrinterState &printer : failing.first(std::min(failing.size(), MaxPrinters)))
        lines.append(printerLine(printer, now));
    // 6 failing printers give 4 lines and then "e mais 2 impressoras com falha".
    if (failing.size() > lines.size()) {
        const qsizetype others = failing.size() - lines.size();
        lines.append(others == 1 ? QStringLiteral("e mais 1 impressora com falha")
                                 : QStringLiteral("e mais %1 impressoras com falha").arg(others));
    }
    return lines;
}

QStringList PrinterWarning::notices(const QList<PrinterStatusBoard::PrinterState> &printers,
                                    const QList<PrinterStatusBoard::StaleTable> &stale, const QDateTime &now)
{
    QStringList lines;
    for (const PrinterStatusBoard::PrinterState &printer : printers) {
        // The limit counts only these paper lines; the stale tables' line comes after them, so at
        // most 5 are returned.
        if (printer.paperNearEnd && lines.size() < MaxPrinters)
            lines.append(QStringLiteral("Impressora %1: papel acabando").arg(plain(printer.path)));
    }
    if (stale.isEmpty())
        return lines;
    QStringList tables;
    for (const PrinterStatusBoard::StaleTable &table : stale.first(std::min(stale.size(), MaxTables)))
        tables.append(QStringLiteral("mesa %1 há %2 min").arg(plain(table.mesa)).arg(table.since.secsTo(now) / 60));
    QString line = QStringLiteral("Pedidos parados (imprimir com print-pending): ") + tables.join(QStringLiteral(", "));
    if (stale.size() > tables.size())
        line += QStringLiteral(" e mais %1").arg(stale.size() - tables.size());
    lines.append(line);
    return lines;
}

} // namespace comanda::app
