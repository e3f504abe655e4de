#pragma once

// The print journal's checks of a load run: what the kitchen printers
// printed, held against what the tablets were told and against the
// server's own journal of the tickets it sent (read after it stopped). A
// row a send was answered for is on paper; a row printed again carries the
// reprint line; no row prints more than twice; the journal and the paper
// agree; and each fault of the journal did what it shows.

#include "LoadPlayerChecks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace comanda::load {

// What the faults of the print journal saw during the run.
struct JournalFaults {
    enum class Spooler { NotPlayed, Skipped, Played };

    // restart-unconfirmed: what the printers had printed without having
    // confirmed it yet when the server was killed.
    bool restartPlayed = false;
    std::vector<QByteArray> unconfirmedAtKill;
    // never-confirms: the printer that never answers (empty without it).
    QString silentPrinter;
    // spooler-stop: whether it played, the spooler's printer, and why it
    // was skipped or what the spooler refused.
    Spooler spooler = Spooler::NotPlayed;
    QString spoolerPrinter;
    QStringList spoolerNotes;
};

// The server's journal after the run, and the journal's faults.
struct PrintHistory {
    bool read = false;
    QString error; // why it could not be read
    std::vector<JournalTicket> tickets;
    JournalFaults faults;
};

std::vector<CheckResult> journalChecks(const RunRecord &run, const PrintHistory &history);

} // namespace comanda::load
