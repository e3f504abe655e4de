/*
 * Runs parameterised statements for the benchmarks and times a run against its floor. Run and
 * floor alternate within each round, so a slow spell of the machine tends to touch both.
 */
#include "BenchPrinting.h"

#include "BenchSupport.h"
#include "data/Query.h"

namespace comanda::bench {

void exec(data::DatabaseConnection &connection, const QString &sql, const QVariantList &values)
{
    data::Query query(connection, sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.setParam(QStringLiteral("p%1").arg(i + 1), values.at(i));
    query.execute();
}

RunAgainstFloor measureAgainstFloor(int rounds, int runs, const std::function<void()> &reset, const std::function<void()> &run,
                                    const std::function<void()> &floor)
{
    std::vector<double> ratios, runMs, floorMs;
    for (int r = 0; r < rounds; ++r) {
        double tRun = 0;
        double tFloor = 0;
        for (int i = 0; i < runs; ++i) {
            reset();
            tRun += timeIt(1, run);
            reset();
            tFloor += timeIt(1, floor);
        }
        ratios.push_back(tRun / tFloor);
        runMs.push_back(tRun / runs * 1e3);
        floorMs.push_back(tFloor / runs * 1e3);
    }
    // The ratio is the median of the rounds' own ratios, not a quotient of the two medians: runs
    // of 2, 9, 4 ms over floors of 1, 3, 4 ms give 2, not 4/3.
    return {median(runMs), median(floorMs), median(ratios)};
}

} // namespace comanda::bench
