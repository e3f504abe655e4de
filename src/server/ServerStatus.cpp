/*
 * Builds the status answer as one JSON object from a printer board, a session registry, and the
 * warnings and screen states passed in. serverStatus() gathers the four bounded lists and hands
 * each entry to a small helper, and the helpers share timeValue() for their times. Each bounded
 * list is cut to its StatusLimits value, while the count beside it is taken from the full size, so
 * a reader can tell when entries were left out. Nothing is kept between calls.
 */
#include "server/ServerStatus.h"

#include "printing/run/PrinterStatusBoard.h"
#include "server/SessionRegistry.h"

#include <QJsonArray>

namespace comanda::server {

namespace {

using printing::PrinterStatusBoard;

// Qt::ISODate writes no offset for a plain local time, so the time is first converted to one that
// carries its offset explicitly; 20:05:11 at three hours behind UTC ends in "-03:00". An invalid
// time becomes null.
QJsonValue timeValue(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Failing is tested first and wins over the confirmed flag, which only matters for a printer that
// is not failing.
QString stateName(const PrinterStatusBoard::PrinterState &printer)
{
    if (printer.failing)
        return QStringLiteral("failing");
    return printer.confirmed ? QStringLiteral("ok") : QStringLiteral("unconfirmed");
}

QJsonObject printerObject(const PrinterStatusBoard::PrinterState &printer)
{
    QJsonArray waiting;
    // first() requires a length within the list, hence the min. With 130 waiting tables, 100 are
    // listed and waitingCount still says 130.
    for (const PrinterStatusBoard::WaitingTable &table :
         printer.waiting.first(std::min(printer.waiting.size(), StatusLimits::TablesPerPrinter))) {
        waiting.append(QJsonObject{{QStringLiteral("mesa"), table.mesa},
                                   {QStringLiteral("rows"), table.rows},
                                   {QStringLiteral("since"), timeValue(table.since)}});
    }
    return QJsonObject{
        {QStringLiteral("path"), printer.path},
        {QStringLiteral("state"), stateName(printer)},
        {QStringLiteral("lastError"), printer.lastError.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(printer.lastError)},
        {QStringLiteral("failingSince"), timeValue(printer.failingSince)},
        {QStringLiteral("lastPrinted"), timeValue(printer.lastPrinted)},
        {QStringLiteral("waiting"), waiting},
        {QStringLiteral("waitingCount"), printer.waiting.size()},
        {QStringLiteral("noConfirmation"), printer.noConfirmation},
        {QStringLiteral("paperNearEnd"), printer.paperNearEnd},
    };
}

QJsonArray staleList(const QList<PrinterStatusBoard::StaleTable> &tables)
{
    QJsonArray stale;
    // Read once, so that all ages in the list are measured to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const PrinterStatusBoard::StaleTable &table : tables.first(std::min(tables.size(), StatusLimits::StaleTables))) {
        // The division drops the odd seconds: 5759 seconds give 95 minutes. A table without a
        // valid time gets a null "since" and an age of 0.
        stale.append(QJsonObject{{QStringLiteral("mesa"), table.mesa},
                                 {QStringLiteral("rows"), table.rows},
                                 {QStringLiteral("since"), timeValue(table.since)},
                                 {QStringLiteral("ageMinutes"), table.since.isValid() ? table.since.secsTo(now) / 60 : 0}});
    }
    return stale;
}

QJsonObject sessionObject(const SessionRegistry::Entry &session)
{
    // QJsonValue has no constructor for unsigned 64-bit numbers, so the id is cast to the signed
    // type it does take.
    return QJsonObject{{QStringLiteral("id"), qint64(session.id)},
                       {QStringLiteral("peer"), session.peer},
                       {QStringLiteral("connectedAt"), timeValue(session.connectedAt)},
                       {QStringLiteral("authenticated"), session.authenticated}};
}

QJsonObject screenObject(const printing::ScreenBoard::ScreenState &screen)
{
    QJsonArray open;
    for (const printing::ScreenTile &tile : screen.open.first(std::min(screen.open.size(), StatusLimits::TilesPerScreen))) {
        // "rows" is the number of rows on the tile, not their content, and "reprint" is true once
        // the tile has a valid reprintSince.
        open.append(QJsonObject{{QStringLiteral("id"), tile.id},
                                {QStringLiteral("mesa"), tile.mesa},
                                {QStringLiteral("arrived"), timeValue(tile.arrived)},
                                {QStringLiteral("rows"), tile.rows.size()},
                                {QStringLiteral("reprint"), tile.reprintSince.isValid()}});
    }
    return QJsonObject{{QStringLiteral("name"), screen.name},
                       {QStringLiteral("pages"), screen.pages},
                       {QStringLiteral("recallable"), screen.recallable},
                       {QStringLiteral("open"), open},
                       {QStringLiteral("openCount"), screen.open.size()}};
}

} // namespace

QJsonObject serverStatus(const PrinterStatusBoard &board, const SessionRegistry &sessions, const QStringList &warnings,
                         const QList<printing::ScreenBoard::ScreenState> &screens)
{
    QJsonArray screenList;
    for (const printing::ScreenBoard::ScreenState &screen : screens.first(std::min(screens.size(), StatusLimits::Screens)))
        screenList.append(screenObject(screen));
    // Kept in a local so that the list and printerCount come from the same call to the board.
    const QList<PrinterStatusBoard::PrinterState> states = board.printers();
    QJsonArray printers;
    for (const PrinterStatusBoard::PrinterState &printer : states.first(std::min(states.size(), StatusLimits::Printers)))
        printers.append(printerObject(printer));

    // The registry applies the limit itself and returns the total with it, both taken under one
    // lock, so sessionCount matches the moment of the list.
    const SessionRegistry::Listing listing = sessions.list(StatusLimits::Sessions);
    QJsonArray connected;
    for (const SessionRegistry::Entry &session : listing.first)
        connected.append(sessionObject(session));

    const QList<PrinterStatusBoard::StaleTable> stale = board.staleTables();
    // The warnings are the one list here that is passed on whole, with no limit and no count.
    return QJsonObject{{QStringLiteral("printers"), printers},
                       {QStringLiteral("printerCount"), states.size()},
                       {QStringLiteral("stale"), staleList(stale)},
                       {QStringLiteral("staleCount"), stale.size()},
                       {QStringLiteral("sessions"), connected},
                       {QStringLiteral("sessionCount"), listing.total},
                       {QStringLiteral("screens"), screenList},
                       {QStringLiteral("screenCount"), screens.size()},
                       {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}};
}

} // namespace comanda::server
