#pragma once

#include <QString>
#include <chrono>
#include <optional>

// What the spooler (CUPS) says of a queue and of a job sent to it, asked
// over IPP: a job counts as printed only once the spooler completed it.
namespace comanda::printing::spooler {

// Why the queue would not print now ("Impressora Cozinha: ..." follows from
// it): stopped (cupsdisable, or stopped by its backend on "no paper") or not
// accepting jobs, with the spooler's own message or reasons; nothing when
// it takes jobs.
std::optional<QString> queueRefusal(const QString &queue);

// Waits until job `job` on `queue` is completed. A stopped queue, a held,
// stopped, cancelled or aborted job, or one not completed within `limit`
// raise PrinterError with the reason; the job is cancelled first, so it
// never prints later by surprise. mayHavePrinted is set once the spooler
// had started processing the job.
void awaitCompletion(const QString &queue, int job, std::chrono::milliseconds limit);

// How long a spooler job may take to complete.
inline constexpr std::chrono::seconds CompletionLimit{60};

} // namespace comanda::printing::spooler
