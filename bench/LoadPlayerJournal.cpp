/*
 * Judges the kitchen's printed bytes against the tablets' rows and the server's print journal.
 * journalChecks first builds a Paper, the copies of the rows by printer, then a RowTally that
 * sorts the rows into missing, unmarked and printed too often; the checks turn those lists into
 * results. JournalAgainstPaper starts from the stored tickets instead and compares them printer by
 * printer. A row is known throughout by its token, which links tablet, database and paper. Checks
 * of single faults follow when the run's JournalFaults call for them.
 */
#include "LoadPlayerJournal.h"

#include "LoadPlayerTickets.h"

#include <QHash>
#include <algorithm>
#include <map>

namespace comanda::load {

namespace {

using Outcome = printing::PrintJournal::Outcome;

// Every row's copies on the kitchen printers, by printer.
struct Paper {
    explicit Paper(const RunRecord &run)
    {
        for (const PrinterRecord &printer : run.kitchenPrinters) {
            byPrinter[printer.name] = kitchenCopies(printer.printed);
            for (const PrintedDocument &ticket : printedDocuments(printer.printed, KitchenTicketTitle, ticketTable()))
                reprintTickets += ticket.reprint ? 1 : 0;
        }
    }

    // An unknown printer or token gives an empty RowCopies, so callers can ask for a row that was
    // not printed. find is used because operator[] would add entries and cannot run on a const
    // map.
    RowCopies on(const QString &printer, const QString &token) const
    {
        const auto tokens = byPrinter.find(printer);
        if (tokens == byPrinter.end())
            return {};
        const auto it = tokens->second.find(token);
        return it == tokens->second.end() ? RowCopies{} : it->second;
    }

    // On every kitchen printer: its station's and any other.
    RowCopies total(const QString &token) const
    {
        // A row can leave copies on more than one printer: one on its station and a marked one on
        // the backup add up to copies 2, marked 1.
        RowCopies all;
        for (const auto &[printer, tokens] : byPrinter) {
            const RowCopies here = on(printer, token);
            all.copies += here.copies;
            all.marked += here.marked;
        }
        return all;
    }

    std::map<QString, std::map<QString, RowCopies>> byPrinter;
    int reprintTickets = 0;
};

// The tablets' rows judged by their copies on paper: those routed to
// `printer`, or every row when it is empty.
struct RowTally {
    int answered = 0; // rows whose send to the kitchen was answered
    int printedTwice = 0;
    int mostCopies = 0;
    QStringList missing; // send answered, never printed
    QStringList unmarked; // a further copy without the reprint line
    QStringList overTwice; // more than two copies

    // The printer picks which rows are judged, by the route of their group; a row whose group has
    // no route is then left out. The copies still come from all kitchen printers, so a row routed
    // to a silent printer counts as printed when it came out on another.
    RowTally(const RunRecord &run, const Paper &paper, const QString &printer = {})
    {
        for (const RowRecord &row : run.rows) {
            const auto route = run.routes.find(row.group);
            if (!printer.isEmpty() && (route == run.routes.end() || route->second != printer))
                continue;
            add(row, paper.total(row.token));
        }
    }

    void add(const RowRecord &row, const RowCopies &copies)
    {
        // Both the row and its send must have been answered. Without that the tablet cannot know
        // whether the kitchen got the row, so a lack of paper is no failure; the limits on marks
        // and copies below hold for such rows too.
        const bool sent = row.acknowledged && row.sendAcknowledged;
        answered += sent ? 1 : 0;
        if (sent && copies.copies == 0)
            missing.append(row.token);
        // The first copy rightly bears no mark, so one unmarked copy is allowed and a second is a
        // failure.
        if (copies.unmarked() > 1)
            unmarked.append(QStringLiteral("%1 x%2, %3 unmarked").arg(row.token).arg(copies.copies).arg(copies.unmarked()));
        if (copies.copies > 2)
            overTwice.append(QStringLiteral("%1 x%2").arg(row.token).arg(copies.copies));
        printedTwice += copies.copies == 2 ? 1 : 0;
        mostCopies = std::max(mostCopies, copies.copies);
    }
};

// "3 confirmed, 1 failed"
QString outcomesText(const std::map<printing::PrintJournal::Outcome, int> &outcomes)
{
    QStringList parts;
    for (const auto &[outcome, n] : outcomes)
        parts << QStringLiteral("%1 %2").arg(n).arg(printing::PrintJournal::outcomeName(outcome));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

// The text takes the count as %1 and a sample of the items as %2. No items give an empty list, not
// an empty text, so results can be joined and an empty whole still means no failure.
QStringList failuresOf(const QStringList &items, const QString &what)
{
    return items.isEmpty() ? QStringList() : QStringList{what.arg(items.size()).arg(sampleOf(items))};
}

const QString KitchenNotAvailable = QStringLiteral("kitchen printing is not available in this build");

CheckResult sentRowsPrintedCheck(const RowTally &tally)
{
    return checkResult(
        QStringLiteral("every row whose send to the kitchen was answered printed at least once (on its station or its backup)"),
        failuresOf(tally.missing, QStringLiteral("%1 never printed: %2")),
        QStringLiteral("%1 rows with an answered send, each on paper").arg(tally.answered));
}

CheckResult reprintMarkCheck(const RowTally &tally, const Paper &paper)
{
    return checkResult(QStringLiteral("every second copy of a row carries the reprint mark"),
                       failuresOf(tally.unmarked, QStringLiteral("%1 rows printed again without the reprint line: %2")),
                       QStringLiteral("%1 rows printed twice, each further copy marked; %2 tickets marked as reprints")
                           .arg(tally.printedTwice)
                           .arg(paper.reprintTickets));
}

CheckResult atMostTwiceCheck(const RowTally &tally)
{
    return checkResult(QStringLiteral("no order row printed more than twice"),
                       failuresOf(tally.overTwice, QStringLiteral("%1 rows printed more than twice: %2")),
                       QStringLiteral("at most %1 copies of a row").arg(tally.mostCopies));
}

// The journal's tickets held against the paper: a ticket it holds
// confirmed is on paper, a printer never printed a row more often than the
// journal says it was sent there, and no ticket is left sending once the
// server stopped.
class JournalAgainstPaper {
public:
    // The order matters: take needs both lookup maps, and the comparison at the end needs the sent
    // counts of all tickets.
    JournalAgainstPaper(const RunRecord &run, const Paper &paper, const PrintHistory &history)
    {
        // The token is the first 10 characters of produto, which lets the journal's row IDs be
        // matched with what was read off the paper.
        for (const StoredRow &row : run.stored)
            tokenOf_.insert(row.id, row.produto.left(10));
        for (const PrinterRecord &printer : run.kitchenPrinters)
            printerOf_.insert(printer.path, printer.name);
        for (const JournalTicket &ticket : history.tickets)
            take(ticket, paper);
        // Goes from the paper to the journal: a row with two copies on a printer, one uncertain
        // ticket and one failed ticket there was sent once, so it is listed as x2, sent 1. A copy
        // the journal knows nothing of on that printer is held against 0 and listed as well.
        for (const auto &[printer, tokens] : paper.byPrinter)
            for (const auto &[token, copies] : tokens)
                if (copies.copies > sent_[printer][token])
                    overPrinted_.append(QStringLiteral("%1 on %2 x%3, sent %4")
                                            .arg(token, printer)
                                            .arg(copies.copies)
                                            .arg(sent_[printer][token]));
    }

    CheckResult result() const
    {
        QStringList failures =
            failuresOf(unprinted_, QStringLiteral("%1 rows of tickets the journal holds confirmed are not on paper: %2"));
        failures << failuresOf(overPrinted_, QStringLiteral("%1 rows printed more often than the journal sent them: %2"));
        failures << failuresOf(sending_, QStringLiteral("%1 tickets still sending after the server stopped: %2"));
        return checkResult(QStringLiteral("the print journal agrees with the paper"), failures,
                           QStringLiteral("%1 tickets in the journal: %2").arg(tickets_).arg(outcomesText(byOutcome_)));
    }

private:
    void take(const JournalTicket &ticket, const Paper &paper)
    {
        ++tickets_;
        ++byOutcome_[ticket.outcome];
        if (ticket.outcome == Outcome::Sending)
            sending_.append(QStringLiteral("ticket %1 of table %2").arg(ticket.id).arg(ticket.table));
        // A path that belongs to no recorded printer stands for itself, so its tickets are still
        // counted under a key of their own.
        const QString printer = printerOf_.value(ticket.printer, ticket.printer);
        for (const int id : ticket.rows) {
            // A row ID that is not among the stored rows has no token and cannot be looked up on
            // paper, so it is passed over.
            const QString token = tokenOf_.value(id);
            if (token.isEmpty())
                continue;
            // Tickets uncertain or still sending count too, because their paper may have come out;
            // a failed one accounts for no copy.
            if (ticket.outcome != Outcome::Failed)
                ++sent_[printer][token];
            // Asks the ticket's own printer, not the total: a copy on a backup does not bear out a
            // confirmation from this one.
            if (ticket.outcome == Outcome::Confirmed && paper.on(printer, token).copies == 0)
                unprinted_.append(QStringLiteral("%1 (ticket %2 on %3)").arg(token).arg(ticket.id).arg(printer));
        }
    }

    QHash<int, QString> tokenOf_; // row ID -> token
    QHash<QString, QString> printerOf_; // printer path -> printer
    std::map<QString, std::map<QString, int>> sent_; // printer -> token -> tickets that may have reached it
    std::map<Outcome, int> byOutcome_;
    int tickets_ = 0;
    QStringList unprinted_, overPrinted_, sending_;
};

// An unreadable journal is a failure in itself. Comparing against its empty ticket list would
// instead report the printed rows as sent 0 times.
CheckResult journalCheck(const RunRecord &run, const Paper &paper, const PrintHistory &history)
{
    if (!history.read)
        return {QStringLiteral("the print journal agrees with the paper"), CheckResult::Failed,
                QStringLiteral("the journal could not be read: %1").arg(history.error)};
    return JournalAgainstPaper(run, paper, history).result();
}

// The server killed while its printers held their confirmations: every row
// of a ticket then awaiting its confirmation printed again, as a reprint.
CheckResult restartUnconfirmedCheck(const Paper &paper, const PrintHistory &history)
{
    const QString name =
        QStringLiteral("restart-unconfirmed: every row awaiting its confirmation at the kill printed again, marked");
    QByteArray awaiting;
    for (const QByteArray &bytes : history.faults.unconfirmedAtKill)
        awaiting += bytes;
    // A kitchen slip awaiting its confirmation is sent again marked as a
    // slip, not as its rows' ticket: only the tickets' rows count here.
    const std::map<QString, int> tokens = tokenCounts(withoutSlips(awaiting));
    if (tokens.empty())
        return {name, CheckResult::NotAvailable,
                QStringLiteral("no row was awaiting its confirmation when the server was killed")};
    QStringList unmarked;
    // One marked copy on any kitchen printer is enough, so a reprint that went to a backup counts.
    // Only the tokens matter here, not how often they were awaiting.
    for (const auto &[token, n] : tokens)
        if (paper.total(token).marked == 0)
            unmarked.append(token);
    const int uncertain =
        static_cast<int>(std::count_if(history.tickets.begin(), history.tickets.end(),
                                       [](const JournalTicket &ticket) { return ticket.outcome == Outcome::Uncertain; }));
    return checkResult(
        name, failuresOf(unmarked, QStringLiteral("%1 never printed again as a reprint: %2")),
        QStringLiteral("%1 tickets (%2 rows) awaited their confirmation at the kill, each row printed again marked; "
                       "%3 tickets uncertain in the journal")
            .arg(history.faults.unconfirmedAtKill.size())
            .arg(tokens.size())
            .arg(uncertain));
}

// The rows of one printer: each with an answered send on paper, none
// printed again unmarked, none more than twice.
QStringList printerRowFailures(const RowTally &tally)
{
    return failuresOf(tally.missing, QStringLiteral("%1 never printed: %2"))
        + failuresOf(tally.unmarked, QStringLiteral("%1 printed again unmarked: %2"))
        + failuresOf(tally.overTwice, QStringLiteral("%1 printed more than twice: %2"));
}

// Points into run.kitchenPrinters, so the result lasts no longer than that vector stays unchanged;
// null when no printer has the name.
const PrinterRecord *printerNamed(const RunRecord &run, const QString &name)
{
    const auto it = std::find_if(run.kitchenPrinters.begin(), run.kitchenPrinters.end(),
                                 [&](const PrinterRecord &printer) { return printer.name == name; });
    return it == run.kitchenPrinters.end() ? nullptr : &*it;
}

CheckResult neverConfirmsCheck(const RunRecord &run, const Paper &paper, const QString &silent)
{
    const QString name = QStringLiteral("never-confirms: a printer that never answers prints each row, none more than twice");
    const RowTally tally(run, paper, silent);
    const PrinterRecord *printer = printerNamed(run, silent);
    // Without an answered send there is nothing the printer had to print, so the check is not
    // available rather than held. Past this point the printer is not null.
    if (!printer || tally.answered == 0)
        return {name, CheckResult::NotAvailable, QStringLiteral("no send to %1 was answered").arg(silent)};
    return checkResult(name, printerRowFailures(tally),
                       QStringLiteral("%1: %2 tickets, %3 status requests and %4 confirmations asked, none answered; %5 rows "
                                      "with an answered send on paper, %6 printed twice")
                           .arg(silent)
                           .arg(countDocuments(printer->printed, KitchenTicketTitle))
                           .arg(printer->statusRequests)
                           .arg(printer->confirmationRequests)
                           .arg(tally.answered)
                           .arg(tally.printedTwice));
}

CheckResult spoolerStopCheck(const RunRecord &run, const Paper &paper, const PrintHistory &history)
{
    const QString name =
        QStringLiteral("spooler-stop: a stopped queue's tickets wait, its jobs cancelled, and print once it is enabled");
    const JournalFaults &faults = history.faults;
    if (faults.spooler == JournalFaults::Spooler::Skipped)
        return {name, CheckResult::Skipped, faults.spoolerNotes.join(QStringLiteral("; "))};
    const RowTally tally(run, paper, faults.spoolerPrinter);
    const PrinterRecord *printer = printerNamed(run, faults.spoolerPrinter);
    std::map<Outcome, int> outcomes;
    // Matched by ticket.station, where JournalAgainstPaper goes by ticket.printer, so a ticket of
    // this queue counts even if its printer differs.
    for (const JournalTicket &ticket : history.tickets)
        if (printer && ticket.station == printer->path)
            ++outcomes[ticket.outcome];
    // operator[] adds a zero for Failed when there is none, but the function then returns, so the
    // zero does not reach the text. Notes keep the check going without a failed ticket, because
    // they are reported as failures; printer may then be null, hence the tests below.
    if (faults.spoolerNotes.isEmpty() && outcomes[Outcome::Failed] == 0)
        return {name, CheckResult::NotAvailable, QStringLiteral("no ticket met the stopped queue")};
    return checkResult(
        name, faults.spoolerNotes + printerRowFailures(tally),
        QStringLiteral("queue %1: %2 tickets printed; its tickets in the journal: %3 (a failed one met the "
                       "stopped queue, its job cancelled); %4 rows with an answered send on paper, %5 printed twice")
            .arg(printer ? printer->path : QString())
            .arg(printer ? countDocuments(printer->printed, KitchenTicketTitle) : 0)
            .arg(outcomesText(outcomes))
            .arg(tally.answered)
            .arg(tally.printedTwice));
}

} // namespace

std::vector<CheckResult> journalChecks(const RunRecord &run, const PrintHistory &history)
{
    // One result stands for all the checks when the build cannot print for the kitchen; the
    // unprinted rows would otherwise look like failures.
    if (!run.kitchenAvailable)
        return {{QStringLiteral("print journal checks"), CheckResult::NotAvailable, KitchenNotAvailable}};
    const Paper paper(run);
    const RowTally all(run, paper);
    std::vector<CheckResult> checks{sentRowsPrintedCheck(all), reprintMarkCheck(all, paper), atMostTwiceCheck(all),
                                    journalCheck(run, paper, history)};
    if (history.faults.restartPlayed)
        checks.push_back(restartUnconfirmedCheck(paper, history));
    if (!history.faults.silentPrinter.isEmpty())
        checks.push_back(neverConfirmsCheck(run, paper, history.faults.silentPrinter));
    // A skipped spooler fault is let through as well, so that the report gives its reason.
    if (history.faults.spooler != JournalFaults::Spooler::NotPlayed)
        checks.push_back(spoolerStopCheck(run, paper, history));
    return checks;
}

} // namespace comanda::load
