#include "printing/driver/PauseClock.h"

#include <thread>

namespace comanda::printing {

namespace {

class SleepingPauseClock final : public PauseClock {
public:
    void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

PauseClock &PauseClock::system()
{
    // Stateless, so one instance serves every driver of the process.
    static SleepingPauseClock clock;
    return clock;
}

} // namespace comanda::printing
