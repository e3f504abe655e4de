#include "printing/kitchen/KitchenSlips.h"

#include "common/Error.h"
#include "common/Log.h"
#include "methods/Formatting.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/driver/TextFallbacks.h"
#include "printing/driver/TextWrap.h"
#include "printing/kitchen/KitchenComposing.h"
#include "printing/kitchen/ScreenPaperCopy.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/run/PlainText.h"

#include <QDebug>

namespace comanda::printing::kitchen {

namespace {

// How far back the journal's tickets are compared with the rows: a working
// day and its night.
constexpr int ToldHours = 24;

QString halfNote(const KitchenReader::CurrentRow &row)
{
    if (row.idPizza != 0)
        return QStringLiteral("AGORA: MEIA DE OUTRA PIZZA");
    return row.half == QStringLiteral("SIM") ? QStringLiteral("AGORA: MEIA A MEIA") : QStringLiteral("AGORA: PIZZA INTEIRA");
}

// A row still on its table: lowered, or its half-and-half marking changed.
std::optional<SlipChange> changed(const PrintJournal::Told &told, const KitchenReader::CurrentRow &row)
{
    PrintJournal::Facts now = told.row.facts;
    QStringList notes;
    if (row.quantity < now.quantity - 1e-9) {
        notes << QStringLiteral("AGORA: QTDE ") + methods::decimalText(row.quantity);
        now.quantity = row.quantity;
    }
    const bool secondHalf = now.half.isEmpty();
    if (row.idPizza != now.idPizza || (!secondHalf && row.half != now.half)) {
        notes << halfNote(row);
        now.half = row.idPizza != 0 ? QString() : row.half;
        now.idPizza = row.idPizza;
    }
    if (notes.isEmpty())
        return std::nullopt;
    return SlipChange{SlipKind::Changed, told, told.mesa, now, notes.join(QStringLiteral("; "))};
}

std::optional<SlipChange> changeOf(const PrintJournal::Told &told, const QHash<int, KitchenReader::CurrentRow> &current)
{
    if (told.row.facts.gone)
        return std::nullopt;
    const auto row = current.constFind(told.row.id);
    if (row == current.constEnd()) {
        PrintJournal::Facts gone = told.row.facts;
        gone.gone = true;
        return SlipChange{SlipKind::Cancelled, told, told.mesa, gone, {}};
    }
    if (!row->open)
        return std::nullopt; // the table was closed: nothing for the kitchen
    if (row->mesa != told.mesa)
        return SlipChange{SlipKind::Moved, told, row->mesa, told.row.facts, {}};
    return changed(told, *row);
}

QString boldNote(const QString &note)
{
    return QStringLiteral("<n>") + note + QStringLiteral("</n>");
}

// The rows of a slip, each as its ticket showed it (a row told twice in
// one slip once).
QStringList slipRows(const QList<SlipChange> &changes, int width)
{
    QStringList lines;
    QList<QStringList> shown;
    for (const SlipChange &change : changes) {
        const QStringList &printed = change.told.row.printedAs;
        if (!shown.contains(printed)) {
            shown << printed;
            lines << printed;
        }
        if (!change.note.isEmpty())
            lines << boldNote(change.note);
    }
    lines << QString(width, QLatin1Char('-'));
    return lines;
}

// The title in lines of `columns` columns (`cellWidth` 2 for double
// width): whole when it fits; otherwise its first word alone, so that a
// transfer's "MESA 12 → 14" stays on one line.
QStringList titleParts(const QString &title, int columns, int cellWidth)
{
    if (printedLength(title) * cellWidth <= columns)
        return {title};
    const qsizetype space = title.indexOf(QLatin1Char(' '));
    if (space < 0)
        return wrapText(title, columns, cellWidth);
    return QStringList{title.left(space)} + wrapText(QStringView(title).sliced(space + 1), columns, cellWidth);
}

QStringList titleLines(const QString &title, Layout layout, Fonts fonts)
{
    const int width = lineWidth(layout);
    if (fonts == Fonts::Plain) {
        const QString rule(width, QLatin1Char('='));
        QStringList lines{rule};
        for (const QString &part : titleParts(title, width, 1))
            lines << centred(part, width);
        return lines << rule;
    }
    QStringList lines;
    for (const QString &part : titleParts(title, wideColumns(layout, fonts), 2))
        lines << QStringLiteral("</fn></ce><e><a>") + part + QStringLiteral("</a></e>");
    return lines;
}

} // namespace

QList<SlipChange> slipChanges(const QList<PrintJournal::Told> &told, const QHash<int, KitchenReader::CurrentRow> &current)
{
    QList<SlipChange> changes;
    for (const PrintJournal::Told &entry : told) {
        if (std::optional<SlipChange> change = changeOf(entry, current))
            changes << *change;
    }
    return changes;
}

QString slipTitle(const SlipHeading &heading)
{
    switch (heading.kind) {
    case SlipKind::Cancelled:
        return QStringLiteral("CANCELADO");
    case SlipKind::Changed:
        return QStringLiteral("ALTERADO");
    case SlipKind::Moved:
        break;
    }
    return QStringLiteral("TRANSFERIDA MESA %1 → %2").arg(heading.from).arg(heading.to);
}

QStringList slipLines(const SlipHeading &heading, const QList<SlipChange> &changes, Layout layout, Fonts fonts)
{
    const int width = lineWidth(layout);
    const int mesa = heading.kind == SlipKind::Moved ? heading.to : heading.from;
    QStringList lines = titleLines(slipTitle(heading), layout, fonts);
    lines << QStringLiteral("</fn></ae><n>MESA: %1</n>").arg(mesa);
    lines << wrapAfter(QStringLiteral("GARCOM: "), literalText(heading.waiter), width);
    lines << QStringLiteral("HORA: %1 - %2").arg(heading.date, heading.time);
    lines << slipRows(changes, width); // each row's block opens with its separator
    lines << QString();
    return fonts == Fonts::Plain ? withoutTags(lines, plainTextTags()) : lines;
}

namespace {

// One slip's journey: claimed in the journal, then sent to its station's
// printer (or its backup) as tickets go.
class SlipPrinter {
public:
    SlipPrinter(const PrintContext &context, const QDateTime &now) : context_(context), now_(now) {}

    void print(const QList<SlipChange> &changes, const PrinterStation &station)
    {
        const SlipChange &first = changes.first();
        const SlipHeading heading{first.kind,       first.told.mesa, first.mesa, first.told.row.facts.waiter,
                                  ticketDate(now_), ticketTime(now_)};
        QList<PrintJournal::Claim> claims;
        for (const SlipChange &change : changes)
            claims << PrintJournal::Claim{change.told.entry, {change.told.row.id, change.told.row.printedAs, change.now}};
        const PrintJournal::Ticket entry{context_.computerName,  first.mesa, first.told.station, station.caminho,
                                         QStringLiteral("slip"), {}};
        const auto document = [&](const QList<PrintJournal::Row> &claimed) {
            QList<SlipChange> kept;
            for (const SlipChange &change : changes) {
                if (std::any_of(claimed.begin(), claimed.end(), [&](const auto &row) { return row.id == change.told.row.id; }))
                    kept << change;
            }
            return slipLines(heading, kept, layoutFor(station.reduzido), fontsOf(station));
        };
        if (const std::optional<PrintJournal::Slip> slip = context_.coordinator.journal().claimSlip(entry, claims, document))
            send(station, first.mesa, slip->id, slip->document, screenSlip(heading, changes));
    }

    // Sends a slip of table `mesa` written down in the journal; its outcome
    // goes there. A screen strikes its rows through (`onScreen`; a slip
    // known only by its lines arrives as a tile of its own), and its paper
    // copy prints the slip.
    void send(const PrinterStation &station, int mesa, qint64 id, const QStringList &document, const ScreenTile &onScreen = {})
    {
        screenSlip_ = onScreen;
        screenSlip_.entry = id;
        const QString &path = station.caminho;
        if (const std::optional<QString> known = context_.coordinator.statusBoard().failure(path)) {
            onBackup(station, id, document, *known, false);
            return;
        }
        try {
            settle(id, sendTo(station, path, document));
        } catch (const Error &e) {
            context_.coordinator.reportFailure(path, e.message());
            onBackup(station, id, document, e.message(), mayHavePrinted(e));
            return;
        }
        if (ScreenBoard::isScreenPath(path))
            printPaperCopy(context_, station, mesa, document);
    }

private:
    PrintJournal::Outcome sendTo(const PrinterStation &station, const QString &path, const QStringList &document)
    {
        const auto turn = context_.coordinator.printer(path);
        if (ScreenBoard::isScreenPath(path)) {
            ScreenTile tile = screenSlip_;
            if (tile.rows.isEmpty())
                tile.text = screenText(document);
            context_.coordinator.screens().strike(context_.computerName, path, tile, context_.settings.screens.ackTimeout);
            context_.coordinator.reportPrinted(path, true);
            return PrintJournal::Outcome::Confirmed;
        }
        return deliveredOutcome(printWholeDocument(context_, station, path, document));
    }

    // The slip of a failing printer on its backup, when the settings name
    // one; otherwise it waits in the journal and the printer is watched,
    // uncertain when a failed attempt may have reached the paper.
    void onBackup(const PrinterStation &station, qint64 id, const QStringList &document, const QString &error,
                  bool mayHaveReached)
    {
        const QString &path = station.caminho;
        context_.coordinator.kitchenBacklog().watch(path, station.gaveta, station.velocidade);
        const QString backup = backupPrinterFor(context_.settings, path);
        if (backup.isEmpty()) {
            settle(id, failedOutcome(mayHaveReached), error);
            return;
        }
        try {
            settle(id, sendTo(station, backup, backupLines(path) + document));
        } catch (const Error &e) {
            context_.coordinator.reportFailure(backup, e.message());
            settle(id, failedOutcome(mayHaveReached || mayHavePrinted(e)), withBackupFailure(error, e.message()));
        }
    }

    void settle(qint64 id, PrintJournal::Outcome outcome, const QString &error = {})
    {
        context_.coordinator.journal().settle(id, outcome, error);
        if (outcome == PrintJournal::Outcome::Failed || outcome == PrintJournal::Outcome::Uncertain)
            qWarning().noquote() << QStringLiteral("kitchen slip %1 not printed yet: %2").arg(id).arg(logText(error));
    }

    // The slip as a screen shows it: each row struck through with what the slip tells of it.
    static ScreenTile screenSlip(const SlipHeading &heading, const QList<SlipChange> &changes)
    {
        ScreenTile tile;
        tile.title = slipTitle(heading);
        tile.mesa = QString::number(heading.kind == SlipKind::Moved ? heading.to : heading.from);
        tile.waiter = heading.waiter;
        for (const SlipChange &change : changes) {
            const QString told = screenText(change.told.row.printedAs).join(QLatin1Char(' '));
            const QString struck = change.note.isEmpty() ? tile.title : tile.title + QStringLiteral(" - ") + change.note;
            tile.rows << ScreenRow{change.told.row.id, {}, told, false, false, {}, {}, {}, struck};
        }
        return tile;
    }

    const PrintContext &context_;
    const QDateTime now_;
    ScreenTile screenSlip_; // the slip being sent, for a screen
};

// The station of this computer at `path`; nothing when it has none now.
std::optional<PrinterStation> stationAt(const QList<PrinterStation> &stations, const QString &path)
{
    for (const PrinterStation &station : stations) {
        if (station.caminho.compare(path, Qt::CaseInsensitive) == 0)
            return station;
    }
    return std::nullopt;
}

// The changes, one slip per kind, station and tables, in the order found.
QList<QList<SlipChange>> bySlip(const QList<SlipChange> &changes)
{
    QList<QString> keys;
    QList<QList<SlipChange>> slips;
    for (const SlipChange &change : changes) {
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(static_cast<int>(change.kind))
                                .arg(change.told.station.toUpper())
                                .arg(change.told.mesa)
                                .arg(change.mesa);
        const qsizetype at = keys.indexOf(key);
        if (at >= 0) {
            slips[at] << change;
            continue;
        }
        keys << key;
        slips << QList<SlipChange>{change};
    }
    return slips;
}

void printNew(const PrintContext &context, const QDateTime &now, KitchenReader &reader, const QList<PrinterStation> &stations)
{
    const QList<PrintJournal::Told> told =
        context.coordinator.journal().toldRows(context.computerName, now.addSecs(-qint64(ToldHours) * 3600));
    QList<int> ids;
    for (const PrintJournal::Told &entry : told)
        ids << entry.row.id;
    const QList<SlipChange> changes = slipChanges(told, reader.currentRows(ids));
    SlipPrinter printer(context, now);
    for (const QList<SlipChange> &slip : bySlip(changes)) {
        if (const std::optional<PrinterStation> station = stationAt(stations, slip.first().told.station))
            printer.print(slip, *station);
        else
            qWarning().noquote() << QStringLiteral("no station of this computer prints on %1 now: its slip is not printed")
                                        .arg(logText(slip.first().told.station));
    }
}

// The reprint block for a document sent again to the printer at `path`
// when its last sending may be on paper already; nothing otherwise (a
// screen takes a slip again as it is).
QStringList markedIfOnPaper(const PrintJournal::Unsent &unsent, const PrinterStation &station, const QString &path)
{
    if (unsent.outcome != PrintJournal::Outcome::Uncertain || !unsent.sentAt.isValid() || ScreenBoard::isScreenPath(path))
        return {};
    return reprintBlock(layoutFor(station.reduzido), fontsOf(station), unsent.sentAt);
}

// Slips and screens' paper copies that did not reach their printer, sent
// again once the status board no longer shows it failing (the retry
// service's watch finds it back).
void sendUnsent(const PrintContext &context, const QDateTime &now, const QList<PrinterStation> &stations)
{
    SlipPrinter printer(context, now);
    for (const PrintJournal::Unsent &unsent : context.coordinator.journal().unsentDocuments(context.computerName)) {
        const std::optional<PrinterStation> station = stationAt(stations, unsent.station);
        const bool copy = unsent.kind == QLatin1String("copy");
        const QString &path = copy ? unsent.printer : unsent.station;
        if (!station || context.coordinator.statusBoard().failure(path)
            || !context.coordinator.journal().retakeDocument(unsent.id))
            continue;
        const QStringList document = markedIfOnPaper(unsent, *station, path) + unsent.document;
        if (copy)
            resendPaperCopy(context, *station, unsent.id, unsent.printer, document);
        else
            printer.send(*station, unsent.mesa, unsent.id, document);
    }
}

} // namespace

bool sweepsJournal(const PrintingSettings &settings)
{
    return settings.slips || !settings.screens.paperCopies.isEmpty();
}

void printSlips(const PrintContext &context, const QDateTime &now)
{
    if (!sweepsJournal(context.settings))
        return;
    try {
        const auto turn = context.coordinator.kitchenSlips();
        KitchenReader reader(context.connection, nullptr);
        const QList<PrinterStation> stations = reader.routedStations(context.computerName);
        if (context.settings.slips)
            printNew(context, now, reader, stations);
        sendUnsent(context, now, stations);
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("kitchen slips not printed now: %1").arg(logText(e.message()));
    }
}

} // namespace comanda::printing::kitchen
