/*
 * Judges a finished load run from its records and prints the report. consistencyChecks builds one
 * Evidence, which indexes the rows by token and counts what each kitchen printer put on paper, and
 * hands it to the check functions. These collect failure texts, and checkResult turns an empty
 * list into Held and a filled one into Failed. Evidence keeps pointers into the RunRecord, so the
 * record must stay alive and unchanged meanwhile. The checks only read it, so their order matters
 * for the report alone. printReport then prints figures, printers and verdicts, and returns false
 * when a check failed.
 */
#include "LoadPlayerChecks.h"

#include "LoadPlayerTickets.h"

#include "printing/driver/CodePage.h"
#include "printing/driver/LiteralText.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace comanda::load {

namespace {

// A text from a row as a printer shows it: literally (control characters
// as spaces), in the printers' code page.
QByteArray asPrinted(const QString &text)
{
    // literalText and the encoding carry angle brackets as two special bytes; they are turned back
    // here so that the result can be compared with the bytes a printer received.
    QByteArray bytes = printing::CodePage::forNumber(852).encode(printing::literalText(text));
    return bytes.replace(printing::LiteralLessByte, '<').replace(printing::LiteralGreaterByte, '>');
}

// The printed text from `at` on as it reads: the layout's printer commands
// dropped and its lines joined by single spaces (long names and notes wrap
// between words onto lines of their own).
QString flowedFrom(const QByteArray &printed, qsizetype at)
{
    // The first two alternatives take a command together with its one parameter byte, the last
    // takes ESC @, which has none. A layout that uses a further command needs it added here, or
    // its bytes stay in the text and the comparison fails.
    static const QRegularExpression commands(QStringLiteral("\\x1b[!aEM\\-Gt].|\\x1d[!B].|\\x1b@"));
    // Latin-1 turns each byte into one character, so nothing is lost and both sides of a
    // comparison decode alike, although the bytes are in another code page. Only 800 bytes are
    // looked at, so a product and its note must lie within them.
    return QString::fromLatin1(printed.mid(at, 800)).replace(commands, QStringLiteral(" ")).simplified();
}

// What the checks share: the rows by token, as the tablets placed them and
// as the database holds them, and what the kitchen printers printed.
struct Evidence {
    explicit Evidence(const RunRecord &record);

    // A reference, not a copy: the two hashes below point at rows inside this record.
    const RunRecord &run;
    QHash<QString, const RowRecord *> ledger;
    QHash<QString, const StoredRow *> stored;
    std::map<QString, std::map<QString, int>> copies; // printer -> token -> copies printed
    QSet<QString> lostOnCut; // tokens that came after a printer's cut
    std::map<QString, QSet<int>> cutTables; // printer -> tables of the tickets it cut
    std::map<QString, bool> down; // printer -> down at the end
    std::map<QString, std::map<QString, int>> confirmedCopies; // printer -> token -> copies it confirmed
    std::map<QString, std::map<QString, int>> reprintCopies; // printer -> token -> copies on reprints
    // Counts tickets, whereas reprintCopies counts the rows on them.
    int reprintTickets = 0;
    // The server asked a kitchen printer to confirm a print (GS r 1): it
    // then knows which tickets reached paper and reprints the others.
    bool printsConfirmed = false;

    bool isDown(const QString &printer) const
    {
        // A printer without a record counts as not down, and so does the empty route of a group
        // that has none. notPendingCheck therefore does not excuse a waiting row that has no
        // printer.
        const auto it = down.find(printer);
        return it != down.end() && it->second;
    }
    // Works on any of the three maps of copies; an unknown printer or token counts as 0.
    static int count(const std::map<QString, std::map<QString, int>> &copies, const QString &printer, const QString &token);
    // The printer a row's group routes to (empty for none).
    QString route(const RowRecord &row) const;
    // The copies of a token on its route and elsewhere.
    std::pair<int, int> copiesOf(const QString &token, const QString &route) const;
    // A row whose ticket a printer cut: its token came after the cut, or
    // the cut ticket was its table's on its printer.
    bool onCutTicket(const RowRecord &row, const QString &route) const;
};

Evidence::Evidence(const RunRecord &record) : run(record)
{
    for (const RowRecord &row : run.rows)
        ledger.insert(row.token, &row);
    // The first ten characters of the stored product are the row's token. Were two stored rows to
    // share one, the later would replace the earlier here, while the checks that walk run.stored
    // would still see both.
    for (const StoredRow &row : run.stored)
        stored.insert(row.produto.left(10), &row);
    for (const PrinterRecord &printer : run.kitchenPrinters) {
        copies[printer.name] = tokenCounts(printer.printed);
        // Only which tokens were lost matters here, so the counts are dropped.
        for (const auto &[token, n] : tokenCounts(printer.lost))
            lostOnCut.insert(token);
        for (const QByteArray &ticket : printer.cutTickets) {
            const QRegularExpressionMatch table = ticketTable().match(QString::fromLatin1(ticket));
            // A cut ticket may have ended before its table was printed. Then its rows can be
            // recognised only through lostOnCut.
            if (table.hasMatch())
                cutTables[printer.name].insert(table.captured(1).toInt());
        }
        down[printer.name] = printer.downAtEnd;
        confirmedCopies[printer.name] = tokenCounts(printer.confirmed);
        for (const PrintedDocument &ticket : printedDocuments(printer.printed, KitchenTicketTitle, ticketTable())) {
            // Ordinary tickets are already in `copies`; this loop singles out the marked ones, so
            // that reprintMarkedCheck can subtract them.
            if (!ticket.reprint)
                continue;
            ++reprintTickets;
            for (const QString &token : ticket.tokens)
                ++reprintCopies[printer.name][token];
        }
        // One printer that was asked is enough to put the whole run under the rules for confirmed
        // prints.
        printsConfirmed = printsConfirmed || printer.confirmationRequests > 0;
    }
}

int Evidence::count(const std::map<QString, std::map<QString, int>> &copies, const QString &printer, const QString &token)
{
    const auto tokens = copies.find(printer);
    // Looked up with find, since operator[] is not available on a const map and would add entries.
    if (tokens == copies.end())
        return 0;
    const auto it = tokens->second.find(token);
    return it == tokens->second.end() ? 0 : it->second;
}

QString Evidence::route(const RowRecord &row) const
{
    // A group without a printer gives an empty name. copiesOf then finds no printer of that name
    // and counts whatever was printed as elsewhere, so the row is reported as misrouted.
    return run.routes.count(row.group) ? run.routes.at(row.group) : QString();
}

std::pair<int, int> Evidence::copiesOf(const QString &token, const QString &routeName) const
{
    // For a token printed twice on its route and once on another printer this returns {2, 1}.
    int onRoute = 0, elsewhere = 0;
    for (const auto &[printer, tokens] : copies) {
        const auto it = tokens.find(token);
        (printer == routeName ? onRoute : elsewhere) += it == tokens.end() ? 0 : it->second;
    }
    return {onRoute, elsewhere};
}

bool Evidence::onCutTicket(const RowRecord &row, const QString &routeName) const
{
    // A token found in the part after the cut settles the matter by itself.
    if (lostOnCut.contains(row.token))
        return true;
    // The second test goes by table, not by ticket. Once a printer has cut a ticket of table 12,
    // each row that was ever on table 12 and routes to that printer counts as cut, because the
    // lost part may not name its rows.
    const auto tables = cutTables.find(routeName);
    return tables != cutTables.end()
        && std::any_of(row.tables.begin(), row.tables.end(), [&](int table) { return tables->second.contains(table); });
}

CheckResult notAvailable(const QString &name, const QString &why)
{
    return {name, CheckResult::NotAvailable, why};
}

const QString KitchenNotAvailable = QStringLiteral("kitchen printing is not available in this build");
const QString NoConfirmations = QStringLiteral("the server asked no kitchen printer to confirm a print (GS r 1): it cannot "
                                               "tell a ticket that reached paper from one that did not");

// Why a kitchen check cannot be made: the build has no kitchen printing,
// or the check needs print confirmations and the server asked for none.
std::optional<CheckResult> unavailable(const QString &name, const Evidence &evidence, bool needsConfirmations = false)
{
    // Tested first, because a build without kitchen printing has no confirmations either, and the
    // missing feature is the more useful reason to report. An empty result means the check can go
    // ahead.
    if (!evidence.run.kitchenAvailable)
        return notAvailable(name, KitchenNotAvailable);
    if (needsConfirmations && !evidence.printsConfirmed)
        return notAvailable(name, NoConfirmations);
    return std::nullopt;
}

// A row's token and whether its last send was answered.
QString withSend(const RowRecord &row)
{
    return row.token + (row.sendAcknowledged ? QStringLiteral(" (send answered)") : QStringLiteral(" (send failed)"));
}

// Rows printed under a table they were never on.
QStringList underWrongTable(const Evidence &evidence)
{
    QStringList wrong;
    for (const PrinterRecord &printer : evidence.run.kitchenPrinters) {
        for (const PrintedDocument &ticket : printedDocuments(printer.printed, KitchenTicketTitle, ticketTable())) {
            for (const QString &token : ticket.tokens) {
                const RowRecord *placed = evidence.ledger.value(token);
                // Tokens no tablet placed are passed over here, as printedOnceCheck lists unknown
                // rows from the database. A row moved from table 5 to table 9 has both in its
                // list, so a ticket for either is right.
                if (placed && std::find(placed->tables.begin(), placed->tables.end(), ticket.table) == placed->tables.end())
                    wrong.append(QStringLiteral("%1 under table %2").arg(token).arg(ticket.table));
            }
        }
    }
    return wrong;
}

// Whether a row printed `copies` times on its route was printed more often
// than a sound run prints it. Once the server has printers confirm their
// prints, only a printer's confirmation tells it a ticket reached paper: a
// row may then print again (as a reprint) until one copy is confirmed, and
// never after. Without confirmations a row prints once, twice only when
// the send's connection died with the server (printed, then sent again).
bool printedTooOften(const Evidence &evidence, const RowRecord &row, const QString &route, int copies)
{
    // An interrupted send may have been printed and then sent again, which allows one copy more.
    const int limit = row.sendInterrupted ? 2 : 1;
    // With confirmations the number of copies on paper does not matter. Four copies of which one
    // was confirmed are within a limit of 1, while two confirmed copies exceed it unless the send
    // was interrupted.
    if (evidence.printsConfirmed)
        return Evidence::count(evidence.confirmedCopies, route, row.token) > limit;
    return copies > limit;
}

// Rows marked printed that never reached paper. Only without confirmations:
// with them the at-least-once check judges every acknowledged row.
struct NeverPrinted {
    // Only this list fails the check; the counters below are reported as explained losses.
    QStringList lost;
    int cut = 0, cutAcknowledged = 0, interrupted = 0;

    void add(const Evidence &evidence, const RowRecord &row, const QString &route)
    {
        // The cut is tested first, so a row that was both on a cut ticket and in an interrupted
        // send is counted once, as cut.
        if (evidence.onCutTicket(row, route)) {
            ++cut;
            cutAcknowledged += row.sendAcknowledged ? 1 : 0;
        } else if (row.sendInterrupted && !row.sendAcknowledged) {
            // The send died with the server and no answer came, so the tablet was never told that
            // the row was in.
            ++interrupted;
        } else {
            // Nothing explains the loss of what remains, so these rows are failures.
            lost.append(withSend(row));
        }
    }
};

// Every row on paper on its group's printer, under a table it was on, at
// most once unless reprinted (printedTooOften).
CheckResult printedOnceCheck(const Evidence &evidence)
{
    const QString name = QStringLiteral("every order row printed at most once on its group's printer, unless reprinted");
    if (const auto why = unavailable(name, evidence))
        return *why;
    QStringList duplicated, misrouted, unknown;
    NeverPrinted never;
    int once = 0, again = 0;
    // Walks the rows in the database, not those the tablets placed; an acknowledged row that was
    // never stored is storedCheck's to find.
    for (const StoredRow &row : evidence.run.stored) {
        const QString token = row.produto.left(10);
        const RowRecord *placed = evidence.ledger.value(token);
        // Without a ledger entry neither group nor tables are known, so the row can only be
        // reported as unknown.
        if (!placed) {
            unknown.append(token);
            continue;
        }
        const QString route = evidence.route(*placed);
        const auto [onRoute, elsewhere] = evidence.copiesOf(token, route);
        // The first matching branch decides, so a row counts once. Any copy on a wrong printer
        // makes it misrouted, even if its own printer has one too. A row with no copy that is
        // still marked "S" falls through, since notPendingCheck judges it; with confirmations,
        // printedAtLeastOnceCheck judges the rows without a copy.
        if (elsewhere > 0)
            misrouted.append(token);
        else if (onRoute == 0 && row.sel != QLatin1String("S") && !evidence.printsConfirmed)
            never.add(evidence, *placed, route);
        else if (onRoute > 0 && printedTooOften(evidence, *placed, route, onRoute))
            duplicated.append(QStringLiteral("%1 x%2").arg(token).arg(onRoute));
        else if (onRoute > 0)
            ++(onRoute == 1 ? once : again);
    }
    // Checked apart from the loop above, because it starts from the tickets and needs the table
    // each was printed for.
    const QStringList wrongTable = underWrongTable(evidence);
    QStringList failures;
    if (!never.lost.isEmpty())
        failures << QStringLiteral("%1 marked printed but never printed: %2").arg(never.lost.size()).arg(sampleOf(never.lost));
    if (!duplicated.isEmpty())
        failures << QStringLiteral("%1 printed more than once%2: %3")
                        .arg(duplicated.size())
                        .arg(evidence.printsConfirmed ? QStringLiteral(" after their printer had confirmed them") : QString())
                        .arg(sampleOf(duplicated));
    if (!misrouted.isEmpty())
        failures << QStringLiteral("%1 printed on another group's printer: %2").arg(misrouted.size()).arg(sampleOf(misrouted));
    if (!wrongTable.isEmpty())
        failures << QStringLiteral("%1 printed under another table: %2").arg(wrongTable.size()).arg(sampleOf(wrongTable));
    if (!unknown.isEmpty())
        failures << QStringLiteral("%1 rows no tablet placed: %2").arg(unknown.size()).arg(sampleOf(unknown));
    // The counters in `never` are filled only without confirmations, so the two modes need
    // different texts.
    if (evidence.printsConfirmed)
        return checkResult(name, failures,
                           QStringLiteral("%1 rows printed once, %2 more than once but confirmed by their printer once at most "
                                          "(twice in sends whose connection died with the server)")
                               .arg(once)
                               .arg(again));
    return checkResult(name, failures,
                       QStringLiteral("%1 rows printed once; %2 lost on tickets a printer cut mid-way (%3 of them in sends "
                                      "the server answered: it cannot see the cut); in sends whose connection died, never "
                                      "answered: %4 lost, %5 printed twice")
                           .arg(once)
                           .arg(never.cut)
                           .arg(never.cutAcknowledged)
                           .arg(never.interrupted)
                           .arg(again));
}

// Every row a tablet was told is stored reached paper on its group's printer.
CheckResult printedAtLeastOnceCheck(const Evidence &evidence)
{
    const QString name = QStringLiteral("every acknowledged order row printed at least once on its group's printer");
    // Needs confirmations: without them the server cannot know that a ticket was lost and so
    // cannot print it again.
    if (const auto why = unavailable(name, evidence, true))
        return *why;
    QStringList missing;
    int printed = 0, interrupted = 0, unsettled = 0;
    for (const RowRecord &row : evidence.run.rows) {
        // The promise covers only rows whose storing a tablet was told of.
        if (!row.acknowledged)
            continue;
        // Only copies on the row's own printer count, so a row printed solely elsewhere is missing
        // here as well as misrouted in printedOnceCheck.
        if (evidence.copiesOf(row.token, evidence.route(row)).first > 0)
            ++printed;
        else if (row.unsettled)
            ++unsettled;
        else if (row.sendInterrupted && !row.sendAcknowledged)
            ++interrupted;
        else
            missing.append(withSend(row));
    }
    // The held text is built in either case, but checkResult drops it when the list of failures is
    // not empty.
    return checkResult(name,
                       missing.isEmpty()
                           ? QStringList()
                           : QStringList{QStringLiteral("%1 never printed: %2").arg(missing.size()).arg(sampleOf(missing))},
                       QStringLiteral("%1 rows printed; not printed: %2 in sends whose connection died with the server, never "
                                      "answered; %3 on tables still being settled at the hard stop")
                           .arg(printed)
                           .arg(interrupted)
                           .arg(unsettled));
}

// A row printed again says so on paper: every copy but one is on a ticket
// that starts with the reprint line. The one exception is a send whose
// connection died with the server: its printer may have confirmed the
// ticket just before the kill, before the rows were marked, and the
// restarted server cannot know that the copy is on paper. Such rows may
// carry one unmarked copy more; they are counted apart.
CheckResult reprintMarkedCheck(const Evidence &evidence)
{
    const QString name = QStringLiteral("every row printed twice is on a ticket marked as a reprint");
    if (const auto why = unavailable(name, evidence, true))
        return *why;
    QStringList unmarked;
    int again = 0, acrossRestart = 0;
    for (const RowRecord &row : evidence.run.rows) {
        const QString route = evidence.route(row);
        const int copies = evidence.copiesOf(row.token, route).first;
        // A single copy needs no mark, even if it came out on a reprint ticket.
        if (copies < 2)
            continue;
        ++again;
        // Three copies with two on reprint tickets leave one unmarked, which is right. Three with
        // one on a reprint leave two, accepted only for an interrupted send. Three unmarked copies
        // always fail.
        const int unmarkedCopies = copies - Evidence::count(evidence.reprintCopies, route, row.token);
        if (unmarkedCopies == 2 && row.sendInterrupted)
            ++acrossRestart;
        else if (unmarkedCopies > 1)
            unmarked.append(QStringLiteral("%1 x%2, %3 unmarked").arg(row.token).arg(copies).arg(unmarkedCopies));
    }
    return checkResult(name,
                       unmarked.isEmpty() ? QStringList()
                                          : QStringList{QStringLiteral("%1 printed again without the reprint line: %2")
                                                            .arg(unmarked.size())
                                                            .arg(sampleOf(unmarked))},
                       QStringLiteral("%1 rows printed more than once, every further copy marked but for %2 in sends whose "
                                      "connection died with the server; %3 tickets marked as reprints")
                           .arg(again)
                           .arg(acrossRestart)
                           .arg(evidence.reprintTickets));
}

// No row still waits for the kitchen unless its printer is down at the end.
CheckResult notPendingCheck(const Evidence &evidence)
{
    const QString name = QStringLiteral("no order row left pending (unless its printer is down at the end)");
    if (const auto why = unavailable(name, evidence))
        return *why;
    QStringList pending;
    int unsettled = 0;
    for (const StoredRow &row : evidence.run.stored) {
        const QString token = row.produto.left(10);
        const RowRecord *placed = evidence.ledger.value(token);
        // "S" marks a row that still waits for the kitchen. Rows without a ledger entry are left
        // to printedOnceCheck.
        if (!placed || row.sel != QLatin1String("S"))
            continue;
        const QString route = evidence.route(*placed);
        const auto [onRoute, elsewhere] = evidence.copiesOf(token, route);
        // A row with a copy on paper is not waiting, even if its mark was not cleared; whether the
        // copy is on the right printer is for printedOnceCheck to say.
        if (onRoute + elsewhere > 0)
            continue;
        if (placed->unsettled)
            ++unsettled;
        else if (!evidence.isDown(route))
            pending.append(token);
    }
    return checkResult(name,
                       pending.isEmpty()
                           ? QStringList()
                           : QStringList{QStringLiteral("%1 rows still pending: %2").arg(pending.size()).arg(sampleOf(pending))},
                       QStringLiteral("none pending; %1 on tables still being settled at the hard stop").arg(unsettled));
}

// What the tablets were told is in the database.
CheckResult storedCheck(const Evidence &evidence)
{
    QStringList missing, open;
    // Two passes look in opposite directions: this one from what the tablets were told to the
    // database, the next from the database back to the tables. Neither depends on printing, so
    // this check has no "not available" outcome.
    for (const RowRecord &row : evidence.run.rows)
        if (row.acknowledged && !evidence.stored.contains(row.token))
            missing.append(row.token);
    int unsettled = 0;
    for (const StoredRow &row : evidence.run.stored) {
        // "A" marks a row that is still open.
        if (row.status != QLatin1String("A"))
            continue;
        const RowRecord *placed = evidence.ledger.value(row.produto.left(10));
        // Only a row known to belong to an unsettled table is excused; an open row that no tablet
        // placed is a failure.
        if (placed && placed->unsettled)
            ++unsettled;
        else
            open.append(row.produto.left(10));
    }
    QStringList failures;
    if (!missing.isEmpty())
        failures << QStringLiteral("%1 acknowledged rows are not in the database: %2").arg(missing.size()).arg(sampleOf(missing));
    if (!open.isEmpty())
        failures << QStringLiteral("%1 rows of closed tables still open: %2").arg(open.size()).arg(sampleOf(open));
    return checkResult(QStringLiteral("every acknowledged order row is in the database, every closed table closed"), failures,
                       QStringLiteral("%1 rows stored; %2 tables (%3 rows) still being settled at the hard stop")
                           .arg(evidence.run.stored.size())
                           .arg(evidence.run.ordersUnsettled)
                           .arg(unsettled));
}

// Whether `document` holds exactly the rows `check` asked for (the optional
// ones may be there or not).
bool fits(const PrintedDocument &document, const CheckRecord &check)
{
    // As a set, a token repeated on the paper counts once. With a and b required and c optional,
    // {a, b} and {a, b, c} fit, while {a} lacks a required row and {a, b, d} has a foreign one.
    const QSet<QString> tokens(document.tokens.begin(), document.tokens.end());
    for (const QString &token : check.required)
        if (!tokens.contains(token))
            return false;
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](const QString &token) { return check.required.contains(token) || check.optional.contains(token); });
}

// Every check asked for came out with its own table's rows.
CheckResult ownCheckCheck(const Evidence &evidence)
{
    const QString name = QStringLiteral("every check request answered with its own table's check");
    if (!evidence.run.checksAvailable)
        return notAvailable(name, QStringLiteral("table check printing is not available in this build"));
    // Takes a number of four or five digits after a space. The lookahead rejects longer numbers,
    // which would otherwise match by their first five digits.
    static const QRegularExpression checkTable(QStringLiteral(" (\\d{4,5})(?!\\d)"));
    const std::vector<PrintedDocument> printed =
        printedDocuments(evidence.run.cashier.printed, "CONFERENCIA DA MESA", checkTable);
    // The pointers refer to elements of `printed`, which is const and outlives the map.
    std::map<int, std::vector<const PrintedDocument *>> byTable;
    QStringList foreign;
    for (const PrintedDocument &document : printed) {
        byTable[document.table].push_back(&document);
        for (const QString &token : document.tokens) {
            const RowRecord *placed = evidence.ledger.value(token);
            // Unlike underWrongTable, this also reports a token that no tablet placed.
            if (!placed || std::find(placed->tables.begin(), placed->tables.end(), document.table) == placed->tables.end())
                foreign.append(QStringLiteral("%1 on the check of table %2").arg(token).arg(document.table));
        }
    }
    QStringList unanswered;
    int matched = 0;
    // Requests are matched in order, with a cursor for each table, so one printed check never
    // answers two requests. This relies on run.checks listing a table's requests in the order
    // their checks were printed.
    std::map<int, size_t> nextOfTable;
    for (const CheckRecord &check : evidence.run.checks) {
        auto &candidates = byTable[check.table];
        size_t &next = nextOfTable[check.table];
        bool found = false;
        // The cursor moves on whether the document fits or not, and what it passed is not tried
        // again. If the first request fits the second of three documents, the next request starts
        // at the third; a request that fits none uses up the rest.
        while (next < candidates.size() && !found)
            found = fits(*candidates[next++], check);
        if (found)
            ++matched;
        else
            unanswered.append(QStringLiteral("table %1 (tablet %2)").arg(check.table).arg(check.tablet));
    }
    QStringList failures;
    if (!unanswered.isEmpty())
        failures
            << QStringLiteral("%1 answered requests without their check: %2").arg(unanswered.size()).arg(sampleOf(unanswered));
    if (!foreign.isEmpty())
        failures
            << QStringLiteral("%1 rows on a check of a table they were never on: %2").arg(foreign.size()).arg(sampleOf(foreign));
    // The two numbers may differ, since a printed check that no request matched is not a failure
    // in itself.
    return checkResult(name, failures,
                       QStringLiteral("%1 requests matched to their checks; %2 checks printed").arg(matched).arg(printed.size()));
}

// No session saw another session's answer.
CheckResult noCrossedAnswersCheck(const Evidence &evidence)
{
    // The leaks were noticed while the run was on; this only turns the record into a verdict, so
    // it needs no Evidence index.
    QStringList crossed;
    for (const CrossedAnswer &answer : evidence.run.crossed)
        crossed.append(QStringLiteral("tablet %1: %2").arg(answer.tablet).arg(answer.what));
    return checkResult(QStringLiteral("no session's answer or error leaked into another session"),
                       crossed.isEmpty()
                           ? QStringList()
                           : QStringList{QStringLiteral("%1 crossed: %2").arg(crossed.size()).arg(sampleOf(crossed))},
                       QStringLiteral("%1 marked bad requests answered to their own session").arg(evidence.run.badInputAnswered));
}

// Every item line shows its row's product and note as written, and no
// printer command typed into a text reached a printer.
CheckResult printedTextCheck(const Evidence &evidence)
{
    const QString name =
        QStringLiteral("item lines show each row's product and note as written; no printer command from free text");
    if (const auto why = unavailable(name, evidence))
        return *why;
    QStringList wrong, commands;
    int compared = 0, onCutTickets = 0;
    for (const PrinterRecord &printer : evidence.run.kitchenPrinters) {
        // Searched as exact byte sequences in all that the printer received. A ticket layout that
        // sent one of them itself would fail this check too.
        for (const QByteArray &command : {QByteArray("\x1bp0\x19\x19"), QByteArray("\x1dV0")}) {
            if (printer.printed.contains(command))
                commands << QStringLiteral("%1 received %2").arg(printer.name, QString::fromLatin1(command.toHex(' ')));
        }
        // One match for each printed copy of a token, so reprints are compared as well. Because
        // Latin-1 keeps one character a byte, capturedStart is also the offset into the raw bytes
        // that flowedFrom needs.
        auto matches = tokenPattern().globalMatch(QString::fromLatin1(printer.printed));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const StoredRow *row = evidence.stored.value(match.captured());
            const qsizetype at = match.capturedStart();
            // A token without a stored row has nothing to be compared with.
            if (!row)
                continue;
            // A cut ticket may break off in the middle of an item. Each copy of a token on such a
            // ticket is skipped on this printer, whole copies included, since the match does not
            // tell which ticket it lies on.
            if (std::any_of(printer.cutTickets.begin(), printer.cutTickets.end(),
                            [&](const QByteArray &ticket) { return ticket.contains(match.captured().toLatin1()); })) {
                ++onCutTickets;
                continue;
            }
            const QString flowed = flowedFrom(printer.printed, at);
            // Both sides go through the same encoding and simplified(), so wrapped lines and
            // repeated spaces are no difference.
            const QString note = QString::fromLatin1(asPrinted(row->detail)).simplified();
            // The product begins with the token and the stretch begins at the token, so the
            // product must stand at the very start. The note only has to occur somewhere in the
            // stretch, and an empty one is not looked for.
            if (!flowed.startsWith(QString::fromLatin1(asPrinted(row->produto)).simplified()))
                wrong << QStringLiteral("%1 as %2").arg(match.captured(), flowed.left(60));
            else if (!note.isEmpty() && !flowed.contains(note))
                wrong << QStringLiteral("%1 without its note").arg(match.captured());
            else
                ++compared;
        }
    }
    QStringList failures;
    if (!wrong.isEmpty())
        failures << QStringLiteral("%1 item lines differ from their rows: %2").arg(wrong.size()).arg(sampleOf(wrong));
    if (!commands.isEmpty())
        failures << commands.join(QStringLiteral(", "));
    return checkResult(name, failures,
                       QStringLiteral("%1 item lines compared with their rows (%2 on tickets a printer cut, not compared)")
                           .arg(compared)
                           .arg(onCutTickets));
}

} // namespace

QString sampleOf(const QStringList &items)
{
    // Seven items give the first five and ", ..."; five or fewer are shown whole. This keeps a
    // check with thousands of failures readable.
    return items.mid(0, 5).join(QStringLiteral(", ")) + (items.size() > 5 ? QStringLiteral(", ...") : QString());
}

CheckResult checkResult(const QString &name, const QStringList &failures, const QString &held)
{
    if (failures.isEmpty())
        return {name, CheckResult::Held, held};
    return {name, CheckResult::Failed, failures.join(QStringLiteral("; "))};
}

int countDocuments(const QByteArray &printed, const QByteArray &title)
{
    // Counts occurrences of the title without parsing the documents, so it is cheap but would also
    // count the title inside other text.
    return static_cast<int>(printed.count(title));
}

std::vector<CheckResult> consistencyChecks(const RunRecord &run)
{
    const Evidence evidence(run);
    // The order of this list is the order in which printReport shows the verdicts.
    return {printedAtLeastOnceCheck(evidence), printedOnceCheck(evidence), reprintMarkedCheck(evidence),
            notPendingCheck(evidence),         storedCheck(evidence),      ownCheckCheck(evidence),
            noCrossedAnswersCheck(evidence),   printedTextCheck(evidence)};
}

bool printReport(const RunFigures &figures, const RunRecord &run, const std::vector<CheckResult> &checks)
{
    const CallStats &stats = figures.stats;
    std::vector<float> all, withoutPrinting;
    for (const auto &[op, values] : stats.millis) {
        all.insert(all.end(), values.begin(), values.end());
        // These two operations set off print runs; they are left out of the second summary so that
        // printing does not hide how fast the other calls were.
        if (op != QLatin1String("dsImprime") && op != QLatin1String("dspResumo"))
            withoutPrinting.insert(withoutPrinting.end(), values.begin(), values.end());
    }
    // Takes the values by copy because it sorts them. The rank is cut to a whole index: of 200
    // values, p90 is the one at index 180, and p100 would be index 200, which the minimum brings
    // back to 199, the largest. No values give 0.
    const auto percentile = [](std::vector<float> values, double p) -> double {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size())))];
    };
    long errors = 0;
    for (const auto &[kind, n] : stats.errorsByKind)
        errors += n;

    std::printf("\n== Load run: %d tablets, %.1f s ==\n", figures.tablets, figures.seconds);
    std::printf("calls %ld (%.1f/s), errors %ld, orders completed %d, reconnects %ld, killed requests %d, server restarts %d, "
                "server peak RSS %.1f MiB\n",
                stats.calls, figures.seconds > 0 ? static_cast<double>(stats.calls) / figures.seconds : 0.0, errors,
                figures.ordersCompleted, stats.reconnects, figures.killedRequests, figures.serverRestarts,
                static_cast<double>(figures.serverPeakRss) / (1024.0 * 1024.0));
    int tickets = 0, reprints = 0;
    for (const PrinterRecord &printer : run.kitchenPrinters) {
        // Tickets are parsed here, unlike the cashier's checks below, because only the parsed form
        // tells a reprint.
        for (const PrintedDocument &ticket : printedDocuments(printer.printed, KitchenTicketTitle, ticketTable())) {
            ++tickets;
            reprints += ticket.reprint ? 1 : 0;
        }
    }
    std::printf("kitchen tickets %d (%.2f/s), of them reprints %d; checks printed %d\n", tickets,
                figures.seconds > 0 ? tickets / figures.seconds : 0.0, reprints,
                countDocuments(run.cashier.printed, "CONFERENCIA DA MESA"));
    std::printf("\n%-22s %8s %9s %9s %9s %9s\n", "latency (ms)", "calls", "p50", "p90", "p99", "max");
    const auto latencyRow = [&](const char *name, const std::vector<float> &values) {
        std::printf("%-22s %8zu %9.1f %9.1f %9.1f %9.1f\n", name, values.size(), percentile(values, 50), percentile(values, 90),
                    percentile(values, 99), percentile(values, 100));
    };
    latencyRow("all", all);
    latencyRow("all but print runs", withoutPrinting);
    for (const auto &[op, values] : stats.millis)
        latencyRow(qPrintable(op), values);
    std::printf("\nerrors by kind\n");
    if (stats.errorsByKind.empty())
        std::printf("  none\n");
    for (const auto &[kind, n] : stats.errorsByKind)
        std::printf("  %-26s %ld\n", qPrintable(kind), n);
    // Count first and text second, so that sorting the pairs orders them by count.
    std::vector<std::pair<long, QString>> texts;
    for (const auto &[text, n] : stats.errorTexts)
        texts.emplace_back(n, text);
    // Sorting through reverse iterators puts the largest count first, and equal counts in
    // descending order of text.
    std::sort(texts.rbegin(), texts.rend());
    if (!texts.empty())
        std::printf("most frequent failures\n");
    // Shows at most eight texts, and fewer when there are not as many.
    for (size_t i = 0; i < std::min<size_t>(8, texts.size()); ++i)
        std::printf("  %6ld  %s\n", texts[i].first, qPrintable(texts[i].second));

    std::printf("\n%-10s %-9s %11s %8s %8s %10s %8s %8s\n", "printer", "at end", "connections", "cut", "documents", "bytes",
                "status", "confirm");
    // The title is a parameter because kitchen tickets and the cashier's checks carry different
    // ones, and the documents column counts by it.
    const auto printerLine = [](const PrinterRecord &printer, const QByteArray &title) {
        std::printf("%-10s %-9s %11d %8d %8d %10lld %8d %8d\n", qPrintable(printer.name), printer.downAtEnd ? "down" : "up",
                    printer.connections, static_cast<int>(printer.cutTickets.size()), countDocuments(printer.printed, title),
                    static_cast<long long>(printer.printed.size()), printer.statusRequests, printer.confirmationRequests);
    };
    for (const PrinterRecord &printer : run.kitchenPrinters)
        printerLine(printer, KitchenTicketTitle);
    // The cashier's printer is kept apart from the kitchen printers in the record, so it needs its
    // own line.
    printerLine(run.cashier, "CONFERENCIA DA MESA");

    std::printf("\nchecks\n");
    bool held = true;
    for (const CheckResult &check : checks) {
        // Indexed by the state's numeric value, so the names must follow the order of
        // CheckResult's states, and a new state needs a name here.
        static const char *const states[] = {"HELD", "FAILED", "NOT AVAILABLE", "SKIPPED"};
        const char *state = states[check.state];
        // Only Failed spoils the result; a check that was skipped or not available does not, so
        // the final line can say that every check held although some were not made.
        held = held && check.state != CheckResult::Failed;
        std::printf("  %-13s %s\n                %s\n", state, qPrintable(check.name), qPrintable(check.detail));
    }
    std::printf("\nresult: %s\n", held ? "every check held" : "a check FAILED");
    // Pushes the report out of the buffer now, so that it is complete even if the process ends
    // abruptly afterwards.
    std::fflush(stdout);
    return held;
}

} // namespace comanda::load
