#pragma once

#include <chrono>
#include <vector>

namespace comanda::printing {

// The waits the printer driver makes after a paper cut and after a cash
// drawer pulse, so the mechanism finishes before the next command arrives.
// The server always uses PauseClock::system(), which really sleeps.
class PauseClock {
public:
    virtual ~PauseClock() = default;

    virtual void pause(std::chrono::milliseconds duration) = 0;

    // The clock that sleeps the calling thread for the whole duration.
    static PauseClock &system();
};

// Records every pause instead of sleeping. Only tests and benchmarks use it,
// to see which pauses the driver makes without waiting for them.
class RecordingPauseClock final : public PauseClock {
public:
    void pause(std::chrono::milliseconds duration) override { pauses_.push_back(duration); }

    const std::vector<std::chrono::milliseconds> &pauses() const { return pauses_; }

private:
    std::vector<std::chrono::milliseconds> pauses_;
};

} // namespace comanda::printing
