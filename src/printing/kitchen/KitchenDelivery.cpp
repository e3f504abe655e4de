#include "printing/kitchen/KitchenDelivery.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/Log.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/kitchen/ScreenPaperCopy.h"
#include "printing/report/ReportOutput.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/run/FeedLines.h"

#include <QDebug>

namespace comanda::printing::kitchen {

KitchenDelivery::KitchenDelivery(const PrintContext &context, KitchenReader &reader, const KitchenParameters &parameters,
                                 QString mesa, bool retry)
    : context_(context), reader_(reader), parameters_(parameters), mesa_(std::move(mesa)), retry_(retry)
{
}

KitchenDelivery::~KitchenDelivery()
{
    context_.printer.Desativar();
}

bool KitchenDelivery::failed(const QString &path) const
{
    return failures_.contains(path.toUpper());
}

// Holds the printer at `path` (already held when it is the same path).
void KitchenDelivery::holdPrinter(const QString &path)
{
    if (printerLock_.owns_lock() && heldPath_ == path)
        return;
    releasePrinter();
    printerLock_ = context_.coordinator.printer(path);
    heldPath_ = path;
}

void KitchenDelivery::releasePrinter()
{
    context_.printer.Desativar();
    if (printerLock_.owns_lock())
        printerLock_.unlock();
    heldPath_.clear();
}

void KitchenDelivery::setUp(const PrinterStation &station)
{
    CarregaConfigImpressao(context_.printer, station.caminho, station.gaveta, station.velocidade, !parameters_.oncePerPath());
}

void KitchenDelivery::feedAndCut()
{
    const int feeds = feedLines(parameters_.salto);
    for (int n = 0; n < feeds; ++n)
        context_.printer.PularLinhas(1);
    context_.printer.CortarPapel(false);
}

// A printer the failure left inactive is set up again as its last station
// had it. Failing to cut changes nothing: the run's own error is what goes back.
void KitchenDelivery::cutQuietly(const PrinterStation &station) noexcept
{
    try {
        holdPrinter(station.caminho);
        if (!context_.printer.Ativo())
            setUp(station);
        feedAndCut();
    } catch (...) {
    }
}

// A path that failed after it printed is still cut, quietly; otherwise a
// failing cut fails the path (its rows are marked already).
void KitchenDelivery::endPath(const QString &path, const std::optional<PrinterStation> &lastPrinted)
{
    if (ScreenBoard::isScreenPath(path)) {
        // a screen has no paper to feed and cut
    } else if (parameters_.oncePerPath() && lastPrinted && failed(lastPrinted->caminho)) {
        cutQuietly(*lastPrinted);
    } else if (parameters_.oncePerPath() && lastPrinted) {
        try {
            feedAndCut();
        } catch (const Error &e) {
            noteFailure(path, e.message());
        }
    }
    releasePrinter();
    if (!failed(path))
        served_ << path;
}

void KitchenDelivery::cutAfterFailure(const std::optional<PrinterStation> &lastPrinted) noexcept
{
    if (parameters_.oncePerPath() && lastPrinted && !ScreenBoard::isScreenPath(lastPrinted->caminho))
        cutQuietly(*lastPrinted);
}

// Reports a failure of the printer at `path` and keeps the run's first one for the path.
void KitchenDelivery::noteFailure(const QString &path, const QString &message)
{
    context_.coordinator.reportFailure(path, message);
    if (!failed(path))
        failures_.insert(path.toUpper(), PathFailure{path, message});
}

// The last error of a printer the board knows to be failing, when a
// tablet's run is not to wait on it; a retry tries it.
std::optional<QString> KitchenDelivery::knownFailure(const QString &path) const
{
    if (retry_)
        return std::nullopt;
    return context_.coordinator.statusBoard().failure(path);
}

// Sets the printer at `path` up as the station says and prints the ticket
// there, written down in the journal first, as one confirmed document when
// the printer answers. A printer known to be failing is not tried (nor
// waited for when another run holds it): its last error is returned instead.
std::optional<QString> KitchenDelivery::printOn(const PrinterStation &station, const QString &path, const QStringList &lines,
                                                const Ticket &ticket, Mode mode)
{
    if (std::optional<QString> known = knownFailure(path))
        return known;
    holdPrinter(path);
    if (std::optional<QString> known = knownFailure(path)) { // it failed while this run waited for it
        releasePrinter();
        return known;
    }
    if (ScreenBoard::isScreenPath(path)) {
        showOnScreen(station, path, ticket);
        return std::nullopt;
    }
    PrinterStation target = station;
    target.caminho = path;
    setUp(target);
    QStringList document = lines;
    if (mode == Mode::Routed && context_.printer.Modelo().plainText && !parameters_.oncePerPath())
        document << QStringLiteral("\x1bm");
    if (mode == Mode::Single && parameters_.oncePerPath()) {
        const int feeds = feedLines(parameters_.salto);
        for (int n = 0; n < feeds; ++n)
            document << QString(38, QLatin1Char(' '));
    }
    const qint64 entry = recordSending(ticket, station.caminho, path);
    try {
        const Delivery delivery = deliverDocument(context_, path, document);
        settleEntry(entry, deliveredOutcome(delivery));
    } catch (const Error &e) {
        settleEntry(entry, failedOutcome(mayHavePrinted(e)), e.message());
        throw;
    }
    return std::nullopt;
}

// The ticket as a tile on the screen at `path`, written down in the journal
// first; delivered once a page of the screen acknowledged it. A reprint is
// marked with the time its rows were first sent.
void KitchenDelivery::showOnScreen(const PrinterStation &station, const QString &path, const Ticket &ticket)
{
    ScreenTile tile = screenTile(ticket, mesa_, station.grupo);
    if (const std::optional<QDateTime> sent = context_.coordinator.journal().firstSent(ticket.allRows()))
        tile.reprintSince = *sent;
    tile.entry = recordSending(ticket, station.caminho, path);
    try {
        context_.coordinator.screens().show(context_.computerName, path, tile, context_.settings.screens.ackTimeout);
    } catch (const Error &e) {
        settleEntry(tile.entry, failedOutcome(mayHavePrinted(e)), e.message());
        throw;
    }
    context_.coordinator.reportPrinted(path, true);
    settleEntry(tile.entry, PrintJournal::Outcome::Confirmed);
}

qint64 KitchenDelivery::recordSending(const Ticket &ticket, const QString &station, const QString &printer)
{
    PrintJournal::Ticket entry{context_.computerName, strictToInt(mesa_), station, printer, QStringLiteral("ticket"), {}};
    for (const PrintedRow &row : ticket.printedAs)
        entry.rows << PrintJournal::Row{row.id, row.lines, row.facts};
    return context_.coordinator.journal().recordSending(entry);
}

void KitchenDelivery::settleEntry(qint64 entry, PrintJournal::Outcome outcome, const QString &error) noexcept
{
    try {
        context_.coordinator.journal().settle(entry, outcome, error);
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("print journal entry %1 not settled: %2").arg(entry).arg(logText(e.message()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("print journal entry %1 not settled").arg(entry);
    }
}

// A routed ticket is cut unless the "SIM" cut mode keeps its printer (and
// the path held) for the path's next group and final cut; a backup
// printer's ticket is fed and cut at once. The single ticket is never cut.
void KitchenDelivery::finishTicket(Mode mode, bool onBackup)
{
    if (mode == Mode::Routed && !parameters_.oncePerPath())
        context_.printer.CortarPapel(false);
    else if (mode == Mode::Routed && onBackup)
        feedAndCut();
    if (mode == Mode::Single || !parameters_.oncePerPath() || onBackup)
        releasePrinter();
}

// The reprint block for a ticket whose rows may be on paper already (the
// journal's first such ticket gives its time); nothing for a new order.
QStringList KitchenDelivery::reprintFor(const PrinterStation &station, const Ticket &ticket)
{
    const std::optional<QDateTime> sent = context_.coordinator.journal().firstSent(ticket.allRows());
    return sent ? reprintBlock(layoutFor(station.reduzido), fontsOf(station), *sent) : QStringList();
}

bool KitchenDelivery::deliver(const PrinterStation &station, const Ticket &ticket, Mode mode)
{
    const QString &path = station.caminho;
    QStringList reprint = reprintFor(station, ticket);
    const bool failedBefore = failed(path);
    if (!failedBefore) {
        const Attempt attempt = tryPrinter(station, reprint + ticket.lines, ticket, mode);
        if (attempt.printed) {
            markAndFinish(ticket, path, mode, false); // a failure to mark is not the printer's
            if (ScreenBoard::isScreenPath(path))
                printPaperCopy(context_, station, strictToInt(mesa_), reprint + ticket.lines);
            return true;
        }
        if (attempt.mayHavePrinted && reprint.isEmpty())
            reprint = reprintFor(station, ticket); // the attempt itself may be on paper
    }
    const Attempt backup = printOnBackup(station, ticket, mode, failedBefore, reprint);
    if (!backup.printed)
        context_.coordinator.kitchenBacklog().failed(mesa_, path);
    return false;
}

// The ticket on its station's own printer; a failure is the printer's
// (reported, the path failing), but one of the journal or of a station
// without a printer, which goes on as it is.
KitchenDelivery::Attempt KitchenDelivery::tryPrinter(const PrinterStation &station, const QStringList &lines,
                                                     const Ticket &ticket, Mode mode)
{
    const QString &path = station.caminho;
    try {
        const std::optional<QString> known = printOn(station, path, lines, ticket, mode);
        if (!known)
            return {true, false};
        failures_.insert(path.toUpper(), PathFailure{path, *known});
        return {};
    } catch (const JournalError &) {
        throw; // not the printer's failure: nothing was sent
    } catch (const Error &e) {
        if (path.isEmpty())
            throw; // no printer at all: nothing to report or retry
        noteFailure(path, e.message());
        return {false, mayHavePrinted(e)};
    }
}

// The ticket of a failing path on the backup printer the settings name for
// it, unless that failed in this run; the retry service then watches the
// failing printer.
KitchenDelivery::Attempt KitchenDelivery::printOnBackup(const PrinterStation &station, const Ticket &ticket, Mode mode,
                                                        bool failedBefore, const QStringList &reprint)
{
    const QString &path = station.caminho;
    const QString backup = backupPrinterFor(context_.settings, path);
    PathFailure &failure = failures_[path.toUpper()];
    if (backup.isEmpty() || failure.backupFailed)
        return {};
    Attempt outcome;
    std::optional<QString> backupError;
    try {
        backupError = printOn(station, backup, reprint + backupLines(path) + ticket.lines, ticket, mode);
    } catch (const JournalError &) {
        throw;
    } catch (const Error &e) {
        outcome.mayHavePrinted = mayHavePrinted(e);
        context_.coordinator.reportFailure(backup, e.message());
        backupError = e.message();
    }
    if (backupError) {
        failure.backupFailed = true;
        failure.raised = true;
        failure.message = withBackupFailure(failure.message, *backupError);
        return outcome;
    }
    if (!failedBefore)
        failure.raised = false; // the tablet's order is on paper
    context_.coordinator.kitchenBacklog().watch(path, station.gaveta, station.velocidade);
    outcome.printed = markAndFinish(ticket, backup, mode, true);
    return outcome;
}

// The ticket printed at `path`: its rows are marked, then it is cut (a
// failing cut fails that path; the rows stay marked).
bool KitchenDelivery::markAndFinish(const Ticket &ticket, const QString &path, Mode mode, bool onBackup)
{
    reader_.markPrinted(ticket.rows, ticket.pizzas);
    if (ScreenBoard::isScreenPath(path)) {
        releasePrinter(); // a screen has no paper to cut
        return true;
    }
    try {
        finishTicket(mode, onBackup);
    } catch (const Error &e) {
        noteFailure(path, e.message());
        releasePrinter();
    }
    return true;
}

bool KitchenDelivery::deliverReport(const PrinterStation &station, const Ticket &ticket, const QString &templateName,
                                    const QVariantMap &header)
{
    const QString &path = station.caminho;
    if (std::optional<QString> known = knownFailure(path)) {
        failPath(path, *known);
        return false;
    }
    const qint64 entry = recordSending(ticket, path, path);
    try {
        printReport(context_, templateName, path, ticket.record, header);
    } catch (const PrinterError &e) {
        settleEntry(entry, failedOutcome(e.mayHavePrinted()), e.message());
        context_.coordinator.reportFailure(path, e.message());
        failPath(path, e.message());
        return false;
    }
    settleEntry(entry, PrintJournal::Outcome::Confirmed);
    context_.coordinator.reportPrinted(path, true);
    reader_.markPrinted(ticket.rows, ticket.pizzas);
    return true;
}

void KitchenDelivery::failPath(const QString &path, const QString &message)
{
    if (!failed(path))
        failures_.insert(path.toUpper(), PathFailure{path, message});
    context_.coordinator.kitchenBacklog().failed(mesa_, path);
}

void KitchenDelivery::settle()
{
    if (!retry_)
        context_.coordinator.statusBoard().setStale(mesa_, 0, {}); // asked for: nothing waits for a request
    for (const QString &path : std::as_const(served_)) {
        context_.coordinator.kitchenBacklog().done(mesa_, path);
        context_.coordinator.statusBoard().setWaiting(path, mesa_, 0);
    }
    for (const PathFailure &failure : std::as_const(failures_)) {
        const int waiting = reader_.waitingRows(parameters_.routing, strictToInt(mesa_), failure.path, context_.computerName);
        if (waiting == 0)
            context_.coordinator.kitchenBacklog().done(mesa_, failure.path);
        context_.coordinator.statusBoard().setWaiting(failure.path, mesa_, waiting);
    }
}

// Settling after a failure that ends the run must not hide that failure.
void KitchenDelivery::settleQuietly() noexcept
{
    try {
        settle();
    } catch (...) {
    }
}

void KitchenDelivery::raiseFailures() const
{
    for (const PathFailure &failure : failures_) {
        if (failure.raised)
            throw Error(failure.message);
    }
}

} // namespace comanda::printing::kitchen
