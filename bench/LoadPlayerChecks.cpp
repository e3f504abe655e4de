#include "LoadPlayerChecks.h"

#include "printing/driver/CodePage.h"
#include "printing/driver/LiteralText.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdio>

namespace comanda::load {

namespace {

const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("K\\d{3}X\\d{5}"));
    return pattern;
}

std::map<QString, int> tokenCounts(const QByteArray &bytes)
{
    std::map<QString, int> counts;
    auto matches = tokenPattern().globalMatch(QString::fromLatin1(bytes));
    while (matches.hasNext())
        ++counts[matches.next().captured()];
    return counts;
}

// The documents of a printer's bytes: each starts at its title and runs to
// the next one; the number after `numberLabel` (or the first number of four
// or more digits) is its table.
struct Document {
    int table = -1;
    QStringList tokens;
};

std::vector<Document> documents(const QByteArray &printed, const QByteArray &title, const QRegularExpression &table)
{
    std::vector<Document> found;
    qsizetype at = printed.indexOf(title);
    while (at >= 0) {
        const qsizetype next = printed.indexOf(title, at + title.size());
        const QString text = QString::fromLatin1(printed.mid(at, next < 0 ? -1 : next - at));
        Document document;
        const QRegularExpressionMatch number = table.match(text);
        if (number.hasMatch())
            document.table = number.captured(1).toInt();
        auto tokens = tokenPattern().globalMatch(text);
        while (tokens.hasNext())
            document.tokens.append(tokens.next().captured());
        found.push_back(std::move(document));
        at = next;
    }
    return found;
}

QString sample(const QStringList &items)
{
    return items.mid(0, 5).join(QStringLiteral(", ")) + (items.size() > 5 ? QStringLiteral(", ...") : QString());
}

CheckResult result(const QString &name, const QStringList &failures, const QString &held)
{
    if (failures.isEmpty())
        return {name, CheckResult::Held, held};
    return {name, CheckResult::Failed, failures.join(QStringLiteral("; "))};
}

// A text from a row as a printer shows it: literally (control characters
// as spaces), in the printers' code page.
QByteArray asPrinted(const QString &text)
{
    QByteArray bytes = printing::CodePage::forNumber(852).encode(printing::literalText(text));
    return bytes.replace(printing::LiteralLessByte, '<').replace(printing::LiteralGreaterByte, '>');
}

// The characters of a product every item line shows from its token on: the
// description column is 32 wide in the narrowest layout, "MEIA " before a
// second half's.
constexpr qsizetype ProductShown = 27;
// The characters of a note its first line shows in every layout.
constexpr qsizetype NoteShown = 38;

// 5. Every item line shows its row's product and note as written, and no
// printer command typed into a text reached a printer.
CheckResult printedTextCheck(const RunRecord &run, const QHash<QString, const StoredRow *> &stored)
{
    const QString name = QStringLiteral("item lines show each row's product and note as written; no printer command from free text");
    if (!run.kitchenAvailable)
        return {name, CheckResult::NotAvailable, QStringLiteral("kitchen printing is not available in this build")};
    QStringList wrong, commands;
    int compared = 0, onCutTickets = 0;
    for (const PrinterRecord &printer : run.kitchenPrinters) {
        for (const QByteArray &command : {QByteArray("\x1bp0\x19\x19"), QByteArray("\x1dV0")}) {
            if (printer.printed.contains(command))
                commands << QStringLiteral("%1 received %2").arg(printer.name, QString::fromLatin1(command.toHex(' ')));
        }
        auto matches = tokenPattern().globalMatch(QString::fromLatin1(printer.printed));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const StoredRow *row = stored.value(match.captured());
            const qsizetype at = match.capturedStart();
            if (!row)
                continue;
            if (std::any_of(printer.cutTickets.begin(), printer.cutTickets.end(),
                            [&](const QByteArray &ticket) { return ticket.contains(match.captured().toLatin1()); })) {
                ++onCutTickets;
                continue;
            }
            const QByteArray note = asPrinted(row->detail).left(NoteShown);
            if (printer.printed.mid(at, ProductShown) != asPrinted(row->produto).leftJustified(ProductShown, ' ', true))
                wrong << QStringLiteral("%1 as %2").arg(match.captured(), QString::fromLatin1(printer.printed.mid(at, ProductShown).toHex(' ')));
            else if (!note.isEmpty() && !printer.printed.mid(at, 300).contains(note))
                wrong << QStringLiteral("%1 without its note").arg(match.captured());
            else
                ++compared;
        }
    }
    QStringList failures;
    if (!wrong.isEmpty())
        failures << QStringLiteral("%1 item lines differ from their rows: %2").arg(wrong.size()).arg(sample(wrong));
    if (!commands.isEmpty())
        failures << commands.join(QStringLiteral(", "));
    return result(name, failures, QStringLiteral("%1 item lines compared with their rows (%2 on tickets a printer cut, not compared)")
                                      .arg(compared).arg(onCutTickets));
}

} // namespace

int countDocuments(const QByteArray &printed, const QByteArray &title)
{
    return static_cast<int>(printed.count(title));
}

std::vector<CheckResult> consistencyChecks(const RunRecord &run)
{
    std::vector<CheckResult> checks;
    QHash<QString, const RowRecord *> ledger;
    for (const RowRecord &row : run.rows)
        ledger.insert(row.token, &row);
    QHash<QString, const StoredRow *> stored;
    for (const StoredRow &row : run.stored)
        stored.insert(row.produto.left(10), &row);

    // 1. Every row on paper exactly once, on its group's printer, under a table it was on.
    const QString printedOnce = QStringLiteral("every order row printed exactly once on its group's printer");
    const QString notPending = QStringLiteral("no order row left pending (unless its printer is down at the end)");
    if (!run.kitchenAvailable) {
        checks.push_back({printedOnce, CheckResult::NotAvailable, QStringLiteral("kitchen printing is not available in this build")});
        checks.push_back({notPending, CheckResult::NotAvailable, QStringLiteral("kitchen printing is not available in this build")});
    } else {
        std::map<QString, std::map<QString, int>> counts;
        QSet<QString> lostOnCut;
        std::map<QString, QSet<int>> cutTables;   // printer -> tables of the tickets it cut
        std::map<QString, bool> down;
        static const QRegularExpression ticketTable(QStringLiteral("MESA: (\\d+)"));
        for (const PrinterRecord &printer : run.kitchenPrinters) {
            counts[printer.name] = tokenCounts(printer.printed);
            for (const auto &[token, n] : tokenCounts(printer.lost))
                lostOnCut.insert(token);
            for (const QByteArray &ticket : printer.cutTickets) {
                const QRegularExpressionMatch table = ticketTable.match(QString::fromLatin1(ticket));
                if (table.hasMatch())
                    cutTables[printer.name].insert(table.captured(1).toInt());
            }
            down[printer.name] = printer.downAtEnd;
        }
        // A row whose ticket a printer cut: its token came after the cut, or
        // the cut ticket was its table's on its printer.
        const auto onCutTicket = [&](const QString &token, const RowRecord &row, const QString &route) {
            if (lostOnCut.contains(token))
                return true;
            const QSet<int> &tables = cutTables[route];
            return std::any_of(row.tables.begin(), row.tables.end(), [&](int table) { return tables.contains(table); });
        };
        QStringList lost, duplicated, misrouted, wrongTable, unknown, pending;
        int once = 0, cut = 0, cutAcknowledged = 0, interrupted = 0, reprinted = 0, unsettled = 0;
        for (const StoredRow &row : run.stored) {
            const QString token = row.produto.left(10);
            const RowRecord *placed = ledger.value(token);
            if (!placed) {
                unknown.append(token);
                continue;
            }
            const QString route = run.routes.count(placed->group) ? run.routes.at(placed->group) : QString();
            int onRoute = 0, elsewhere = 0;
            for (const auto &[printer, tokens] : counts) {
                const auto it = tokens.find(token);
                const int n = it == tokens.end() ? 0 : it->second;
                (printer == route ? onRoute : elsewhere) += n;
            }
            if (onRoute == 1 && elsewhere == 0) {
                ++once;
            } else if (onRoute + elsewhere == 0) {
                if (row.sel == QLatin1String("S")) {
                    if (placed->unsettled)
                        ++unsettled;
                    else if (!down[route])
                        pending.append(token);
                } else if (onCutTicket(token, *placed, route)) {
                    ++cut;
                    cutAcknowledged += placed->sendAcknowledged ? 1 : 0;
                } else if (placed->sendInterrupted && !placed->sendAcknowledged) {
                    ++interrupted;
                } else {
                    lost.append(token + (placed->sendAcknowledged ? QStringLiteral(" (send answered)") : QStringLiteral(" (send failed)")));
                }
            } else if (elsewhere > 0) {
                misrouted.append(token);
            } else if (onRoute == 2 && placed->sendInterrupted) {
                ++reprinted;   // printed, then the server died before marking it; sent again
            } else {
                duplicated.append(QStringLiteral("%1 x%2").arg(token).arg(onRoute));
            }
        }
        for (const PrinterRecord &printer : run.kitchenPrinters) {
            for (const Document &ticket : documents(printer.printed, "ORDEM PARA COZINHA", ticketTable)) {
                for (const QString &token : ticket.tokens) {
                    const RowRecord *placed = ledger.value(token);
                    if (placed && std::find(placed->tables.begin(), placed->tables.end(), ticket.table) == placed->tables.end())
                        wrongTable.append(QStringLiteral("%1 under table %2").arg(token).arg(ticket.table));
                }
            }
        }
        QStringList failures;
        if (!lost.isEmpty())
            failures << QStringLiteral("%1 marked printed but never printed: %2").arg(lost.size()).arg(sample(lost));
        if (!duplicated.isEmpty())
            failures << QStringLiteral("%1 printed more than once: %2").arg(duplicated.size()).arg(sample(duplicated));
        if (!misrouted.isEmpty())
            failures << QStringLiteral("%1 printed on another group's printer: %2").arg(misrouted.size()).arg(sample(misrouted));
        if (!wrongTable.isEmpty())
            failures << QStringLiteral("%1 printed under another table: %2").arg(wrongTable.size()).arg(sample(wrongTable));
        if (!unknown.isEmpty())
            failures << QStringLiteral("%1 rows no tablet placed: %2").arg(unknown.size()).arg(sample(unknown));
        checks.push_back(result(printedOnce, failures,
                                QStringLiteral("%1 rows printed once; %2 lost on tickets a printer cut mid-way (%3 of them in sends "
                                               "the server answered: it cannot see the cut); in sends whose connection died, never "
                                               "answered: %4 lost, %5 printed twice")
                                    .arg(once).arg(cut).arg(cutAcknowledged).arg(interrupted).arg(reprinted)));
        checks.push_back(result(notPending,
                                pending.isEmpty() ? QStringList() : QStringList{QStringLiteral("%1 rows still pending: %2").arg(pending.size()).arg(sample(pending))},
                                QStringLiteral("none pending; %1 on tables still being settled at the hard stop").arg(unsettled)));
    }

    // 2. What the tablets were told is in the database.
    {
        QStringList missing, open;
        for (const RowRecord &row : run.rows)
            if (row.acknowledged && !stored.contains(row.token))
                missing.append(row.token);
        int unsettled = 0;
        for (const StoredRow &row : run.stored) {
            if (row.status != QLatin1String("A"))
                continue;
            const RowRecord *placed = ledger.value(row.produto.left(10));
            if (placed && placed->unsettled)
                ++unsettled;
            else
                open.append(row.produto.left(10));
        }
        QStringList failures;
        if (!missing.isEmpty())
            failures << QStringLiteral("%1 acknowledged rows are not in the database: %2").arg(missing.size()).arg(sample(missing));
        if (!open.isEmpty())
            failures << QStringLiteral("%1 rows of closed tables still open: %2").arg(open.size()).arg(sample(open));
        checks.push_back(result(QStringLiteral("every acknowledged order row is in the database, every closed table closed"), failures,
                                QStringLiteral("%1 rows stored; %2 tables (%3 rows) still being settled at the hard stop")
                                    .arg(run.stored.size()).arg(run.ordersUnsettled).arg(unsettled)));
    }

    // 3. Every check asked for came out with its own table's rows.
    const QString ownCheck = QStringLiteral("every check request answered with its own table's check");
    if (!run.checksAvailable) {
        checks.push_back({ownCheck, CheckResult::NotAvailable, QStringLiteral("table check printing is not available in this build")});
    } else {
        static const QRegularExpression checkTable(QStringLiteral(" (\\d{4,5})(?!\\d)"));
        const std::vector<Document> printed = documents(run.cashier.printed, "CONFERENCIA DA MESA", checkTable);
        std::map<int, std::vector<const Document *>> byTable;
        QStringList foreign;
        for (const Document &document : printed) {
            byTable[document.table].push_back(&document);
            for (const QString &token : document.tokens) {
                const RowRecord *placed = ledger.value(token);
                if (!placed || std::find(placed->tables.begin(), placed->tables.end(), document.table) == placed->tables.end())
                    foreign.append(QStringLiteral("%1 on the check of table %2").arg(token).arg(document.table));
            }
        }
        QStringList unanswered;
        int matched = 0;
        std::map<int, size_t> nextOfTable;
        for (const CheckRecord &check : run.checks) {
            auto &candidates = byTable[check.table];
            size_t &next = nextOfTable[check.table];
            bool found = false;
            while (next < candidates.size() && !found) {
                const Document &document = *candidates[next++];
                const QSet<QString> tokens(document.tokens.begin(), document.tokens.end());
                bool fits = true;
                for (const QString &token : check.required)
                    fits = fits && tokens.contains(token);
                for (const QString &token : tokens)
                    fits = fits && (check.required.contains(token) || check.optional.contains(token));
                found = fits;
            }
            if (found)
                ++matched;
            else
                unanswered.append(QStringLiteral("table %1 (tablet %2)").arg(check.table).arg(check.tablet));
        }
        QStringList failures;
        if (!unanswered.isEmpty())
            failures << QStringLiteral("%1 answered requests without their check: %2").arg(unanswered.size()).arg(sample(unanswered));
        if (!foreign.isEmpty())
            failures << QStringLiteral("%1 rows on a check of a table they were never on: %2").arg(foreign.size()).arg(sample(foreign));
        checks.push_back(result(ownCheck, failures,
                                QStringLiteral("%1 requests matched to their checks; %2 checks printed").arg(matched).arg(printed.size())));
    }

    // 4. No session saw another session's answer.
    {
        QStringList crossed;
        for (const CrossedAnswer &answer : run.crossed)
            crossed.append(QStringLiteral("tablet %1: %2").arg(answer.tablet).arg(answer.what));
        checks.push_back(result(QStringLiteral("no session's answer or error leaked into another session"),
                                crossed.isEmpty() ? QStringList() : QStringList{QStringLiteral("%1 crossed: %2").arg(crossed.size()).arg(sample(crossed))},
                                QStringLiteral("%1 marked bad requests answered to their own session").arg(run.badInputAnswered)));
    }
    checks.push_back(printedTextCheck(run, stored));
    return checks;
}

bool printReport(const RunFigures &figures, const RunRecord &run, const std::vector<CheckResult> &checks)
{
    const CallStats &stats = figures.stats;
    std::vector<float> all, withoutPrinting;
    for (const auto &[op, values] : stats.millis) {
        all.insert(all.end(), values.begin(), values.end());
        if (op != QLatin1String("dsImprime") && op != QLatin1String("dspResumo"))
            withoutPrinting.insert(withoutPrinting.end(), values.begin(), values.end());
    }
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
    int tickets = 0;
    for (const PrinterRecord &printer : run.kitchenPrinters)
        tickets += countDocuments(printer.printed, "ORDEM PARA COZINHA");
    std::printf("kitchen tickets %d (%.2f/s), checks printed %d\n", tickets,
                figures.seconds > 0 ? tickets / figures.seconds : 0.0, countDocuments(run.cashier.printed, "CONFERENCIA DA MESA"));
    std::printf("\n%-22s %8s %9s %9s %9s %9s\n", "latency (ms)", "calls", "p50", "p90", "p99", "max");
    const auto latencyRow = [&](const char *name, const std::vector<float> &values) {
        std::printf("%-22s %8zu %9.1f %9.1f %9.1f %9.1f\n", name, values.size(), percentile(values, 50),
                    percentile(values, 90), percentile(values, 99), percentile(values, 100));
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
    std::vector<std::pair<long, QString>> texts;
    for (const auto &[text, n] : stats.errorTexts)
        texts.emplace_back(n, text);
    std::sort(texts.rbegin(), texts.rend());
    if (!texts.empty())
        std::printf("most frequent failures\n");
    for (size_t i = 0; i < std::min<size_t>(8, texts.size()); ++i)
        std::printf("  %6ld  %s\n", texts[i].first, qPrintable(texts[i].second));

    std::printf("\n%-10s %-9s %11s %8s %8s %10s\n", "printer", "at end", "connections", "cut", "documents", "bytes");
    const auto printerLine = [](const PrinterRecord &printer, const QByteArray &title) {
        std::printf("%-10s %-9s %11d %8d %8d %10lld\n", qPrintable(printer.name), printer.downAtEnd ? "down" : "up",
                    printer.connections, static_cast<int>(printer.cutTickets.size()), countDocuments(printer.printed, title),
                    static_cast<long long>(printer.printed.size()));
    };
    for (const PrinterRecord &printer : run.kitchenPrinters)
        printerLine(printer, "ORDEM PARA COZINHA");
    printerLine(run.cashier, "CONFERENCIA DA MESA");

    std::printf("\nchecks\n");
    bool held = true;
    for (const CheckResult &check : checks) {
        const char *state = check.state == CheckResult::Held ? "HELD" : check.state == CheckResult::Failed ? "FAILED" : "NOT AVAILABLE";
        held = held && check.state != CheckResult::Failed;
        std::printf("  %-13s %s\n                %s\n", state, qPrintable(check.name), qPrintable(check.detail));
    }
    std::printf("\nresult: %s\n", held ? "every check held" : "a check FAILED");
    std::fflush(stdout);
    return held;
}

} // namespace comanda::load
