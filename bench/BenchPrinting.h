#pragma once

// The printing set-up the printing benchmarks share: the driver with the
// default code page, its pauses (and a run's own) recorded instead of
// slept, and the print context of a run on a connection; plus the
// statements that fill a benchmark's restaurant and the measurement of a
// print run against its floor.

#include "printing/driver/PauseClock.h"
#include "printing/driver/PosPrinter.h"
#include "printing/run/PrintContext.h"
#include "printing/run/PrintCoordinator.h"
#include "printing/run/PrintingSettings.h"

#include "printing/run/PrintJournal.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

namespace comanda::data {
class DatabaseConnection;
}

namespace comanda::bench {

struct BenchPrinting {
    // `journal`: the print journal of the kitchen runs; none for checks.
    explicit BenchPrinting(std::shared_ptr<printing::PrintJournal> journal = nullptr) : coordinator(std::move(journal)) {}

    printing::RecordingPauseClock clock;
    printing::PosPrinter printer{852, clock};
    printing::PrintingSettings settings;
    printing::PrintCoordinator coordinator;

    printing::PrintContext context(data::DatabaseConnection &connection, const QString &computer)
    {
        return {connection, printer, computer, settings, coordinator, clock};
    }
};

// Executes `sql` with `values` bound to :p1, :p2, ...
void exec(data::DatabaseConnection &connection, const QString &sql, const QVariantList &values = {});

// Medians over rounds of `runs` runs each: a run and its floor, both timed
// in milliseconds per run, and their ratio. `reset` runs untimed before
// each timed run and each timed floor.
struct RunAgainstFloor {
    double runMs = 0;
    double floorMs = 0;
    double ratio = 0;
};
RunAgainstFloor measureAgainstFloor(int rounds, int runs, const std::function<void()> &reset, const std::function<void()> &run,
                                    const std::function<void()> &floor);

} // namespace comanda::bench
