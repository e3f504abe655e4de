/*
 * Renders the server's status object as a page of text tables, one section after another.
 * formatStatus takes the arrays out of the object and gives each to a function that builds rows of
 * strings and passes them to textTable. Most arrays come with a separate count, which may be
 * larger than the list itself; the difference is told in a closing line. Absent members read as
 * empty text, zero or false, so a partial answer still prints.
 */
#include "StatusCommand.h"

#include "DiscoverCommand.h"
#include "TextTable.h"

#include <QDateTime>
#include <QJsonArray>

namespace comanda::client {

namespace {

QString str(const QJsonObject &o, const char *name)
{
    return o.value(QLatin1String(name)).toString();
}

// An ISO 8601 time of the answer in this computer's local time; "-" for null.
QString timeText(const QJsonValue &value)
{
    // Null and unreadable text both give an invalid time, hence the dash. A time marked as UTC is
    // shifted: 12:00:00Z shows as 09:00:00 on a computer three hours behind UTC.
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// "... and N more" when the list holds fewer than `total` entries.
QString rest(qsizetype shown, qsizetype total)
{
    // 10 entries shown of 12 give "... and 2 more". A count missing from the answer reads as 0 and
    // adds no line.
    return total > shown ? QStringLiteral("... and %1 more\n").arg(total - shown) : QString();
}

// What the printer's state does not say: it does not confirm, its paper is near its end.
QString notes(const QJsonObject &printer)
{
    // With both flags set, the cell reads "sem confirmação, papel acabando"; an absent flag counts
    // as not set.
    QStringList notes;
    if (printer.value(QLatin1String("noConfirmation")).toBool())
        notes << QStringLiteral("sem confirmação");
    if (printer.value(QLatin1String("paperNearEnd")).toBool())
        notes << QStringLiteral("papel acabando");
    return notes.isEmpty() ? QStringLiteral("-") : notes.join(QStringLiteral(", "));
}

QString staleTable(const QJsonArray &stale, qsizetype total)
{
    // Both must be empty: with no entries but a count above 0, the table is still printed so that
    // rest() can tell how many there are.
    if (stale.isEmpty() && total == 0)
        return QStringLiteral("none\n");
    QList<QStringList> rows;
    for (const QJsonValue s : stale) {
        const QJsonObject table = s.toObject();
        rows.append({str(table, "mesa"), QString::number(table.value(QLatin1String("rows")).toInt()),
                     timeText(table.value(QLatin1String("since"))),
                     QStringLiteral("%1 min").arg(table.value(QLatin1String("ageMinutes")).toInteger())});
    }
    // The closing hint names the command that takes a value from the TABLE column.
    return textTable({QStringLiteral("TABLE"), QStringLiteral("ROWS"), QStringLiteral("ORDERED"), QStringLiteral("AGE")}, rows)
        + rest(stale.size(), total) + QStringLiteral("(print them with: comanda-client print-pending TABLE)\n");
}

QString printersTable(const QJsonArray &printers, qsizetype total)
{
    QList<QStringList> rows;
    for (const QJsonValue p : printers) {
        const QJsonObject printer = p.toObject();
        // SINCE is the time the printer began failing, so a printer without one shows a dash. An
        // empty error is dashed too, which keeps the last column from looking cut off.
        rows.append({str(printer, "path"), str(printer, "state"), timeText(printer.value(QLatin1String("failingSince"))),
                     timeText(printer.value(QLatin1String("lastPrinted"))), notes(printer), orDash(str(printer, "lastError"))});
    }
    return textTable({QStringLiteral("PATH"), QStringLiteral("STATE"), QStringLiteral("SINCE"), QStringLiteral("LAST PRINTED"),
                      QStringLiteral("NOTES"), QStringLiteral("LAST ERROR")},
                     rows)
        + rest(printers.size(), total);
}

QString waitingTable(const QJsonArray &printers)
{
    QList<QStringList> rows;
    // Collects the "more" lines apart from the rows, since each printer has its own count and the
    // lines must follow the whole table.
    QString cut;
    for (const QJsonValue p : printers) {
        const QJsonObject printer = p.toObject();
        const QJsonArray waiting = printer.value(QLatin1String("waiting")).toArray();
        // Flattens the nested lists: a printer with three waiting tables gives three rows
        // repeating its path, and one with none gives no row.
        for (const QJsonValue t : waiting) {
            const QJsonObject table = t.toObject();
            rows.append({str(printer, "path"), str(table, "mesa"), QString::number(table.value(QLatin1String("rows")).toInt()),
                         timeText(table.value(QLatin1String("since")))});
        }
        const qsizetype total = printer.value(QLatin1String("waitingCount")).toInteger();
        // With waitingCount 7 and 5 tables listed, the line reports 2 more for that printer.
        // rest() does not serve here, as it names no printer.
        if (total > waiting.size())
            cut += QStringLiteral("... and %1 more tables for %2\n").arg(total - waiting.size()).arg(str(printer, "path"));
    }
    // A printer that lists no tables but counts some still leaves a line in `cut`, so "none" would
    // be false then.
    if (rows.isEmpty() && cut.isEmpty())
        return QStringLiteral("none\n");
    return textTable({QStringLiteral("PRINTER"), QStringLiteral("TABLE"), QStringLiteral("ROWS"), QStringLiteral("SINCE")}, rows)
        + cut;
}

QString sessionsTable(const QJsonArray &sessions, qsizetype total)
{
    QList<QStringList> rows;
    for (const QJsonValue s : sessions) {
        const QJsonObject session = s.toObject();
        // The id is read as a 64-bit integer, so large session numbers keep all their digits.
        rows.append({QString::number(session.value(QLatin1String("id")).toInteger()), str(session, "peer"),
                     timeText(session.value(QLatin1String("connectedAt"))),
                     session.value(QLatin1String("authenticated")).toBool() ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    return textTable({QStringLiteral("ID"), QStringLiteral("PEER"), QStringLiteral("CONNECTED"), QStringLiteral("AUTHENTICATED")},
                     rows)
        + rest(sessions.size(), total);
}

// Each screen with its pages and open tiles (table, since, rows), a line a tile.
QString screensTable(const QJsonArray &screens, qsizetype total)
{
    // As with the stale tickets, "none" needs an empty list and a zero count.
    if (screens.isEmpty() && total == 0)
        return QStringLiteral("none\n");
    QList<QStringList> rows;
    for (const QJsonValue s : screens) {
        const QJsonObject screen = s.toObject();
        const QString name = str(screen, "name");
        const QString pages = QString::number(screen.value(QLatin1String("pages")).toInt());
        const QJsonArray open = screen.value(QLatin1String("open")).toArray();
        // Taken from the server's count, not from the tiles listed, so OPEN can be higher than the
        // number of rows printed for the screen.
        const QString count = QString::number(screen.value(QLatin1String("openCount")).toInteger());
        // A screen without listed tiles gets one row of dashes; the loop below would otherwise
        // leave it out of the table.
        if (open.isEmpty())
            rows.append({name, pages, count, QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")});
        for (const QJsonValue t : open) {
            const QJsonObject tile = t.toObject();
            const QString mesa = str(tile, "mesa")
                + (tile.value(QLatin1String("reprint")).toBool() ? QStringLiteral(" (reimpressão)") : QString());
            rows.append({name, pages, count, mesa, timeText(tile.value(QLatin1String("arrived"))),
                         QString::number(tile.value(QLatin1String("rows")).toInt())});
        }
    }
    // The closing line counts screens, not rows: two screens with three tiles each make six rows
    // but count as 2 against `total`.
    return textTable({QStringLiteral("SCREEN"), QStringLiteral("PAGES"), QStringLiteral("OPEN"), QStringLiteral("TABLE"),
                      QStringLiteral("SINCE"), QStringLiteral("ROWS")},
                     rows)
        + rest(screens.size(), total);
}

} // namespace

QString formatStatus(const QJsonObject &status)
{
    // Used twice: for the table of printers and for the waiting tickets, which are nested inside
    // each printer.
    const QJsonArray printers = status.value(QLatin1String("printers")).toArray();
    const qsizetype printerCount = status.value(QLatin1String("printerCount")).toInteger();
    QString out = QStringLiteral("Printers\n");
    // The message needs an empty list and a zero count; the conditional is evaluated before +=
    // appends its result.
    out += printers.isEmpty() && printerCount == 0 ? QStringLiteral("none has printed or failed yet\n")
                                                   : printersTable(printers, printerCount);
    out += QStringLiteral("\nWaiting tickets\n") + waitingTable(printers);
    out += QStringLiteral("\nStale tickets (not printed by themselves)\n")
        + staleTable(status.value(QLatin1String("stale")).toArray(), status.value(QLatin1String("staleCount")).toInteger());
    out += QStringLiteral("\nSessions\n")
        + sessionsTable(status.value(QLatin1String("sessions")).toArray(),
                        status.value(QLatin1String("sessionCount")).toInteger());
    out += QStringLiteral("\nKitchen screens\n")
        + screensTable(status.value(QLatin1String("screens")).toArray(), status.value(QLatin1String("screenCount")).toInteger());
    const QJsonArray warnings = status.value(QLatin1String("warnings")).toArray();
    // Unlike the sections above, the warnings have no heading when there are none.
    if (!warnings.isEmpty()) {
        out += QStringLiteral("\nWarnings\n");
        for (const QJsonValue warning : warnings)
            out += warning.toString() + QLatin1Char('\n');
    }
    return out;
}

int runStatusCommand(RpcClient &client, bool json)
{
    // With `json` set, formatStatus is not called and the whole answer is printed, including
    // members the tables do not show.
    return runObjectCommand(client, QStringLiteral("Server.Status"), json, formatStatus);
}

} // namespace comanda::client
