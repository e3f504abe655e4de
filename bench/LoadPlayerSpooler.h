#pragma once

// The spooler station of a load run: a raw queue of a private CUPS daemon
// (the tests' support, tests/support/CupsDaemon) whose device is one of the
// player's printer listeners, so what the spooler prints is captured as any
// network printer's bytes are. The queue can be stopped (cupsdisable) and
// enabled again.

#include <QString>
#include <memory>

namespace comanda::test {
class CupsDaemon;
}

namespace comanda::load {

class SpoolerQueue {
public:
    // The queue's name, the station's path (CAMINHO).
    static constexpr const char *Name = "Cafe";

    // Starts the daemon with the queue printing to 127.0.0.1:`sinkPort`.
    // From then on the spooler clients of this process and of the programs
    // it starts (the server) go to it.
    explicit SpoolerQueue(quint16 sinkPort);
    ~SpoolerQueue();
    SpoolerQueue(const SpoolerQueue &) = delete;
    SpoolerQueue &operator=(const SpoolerQueue &) = delete;

    // Empty when the daemon runs, else why it does not.
    QString failure() const;

    // Stops the queue with `reason` (jobs wait, the server is told why), or
    // enables it again; true when the spooler did it.
    bool stop(const QString &reason);
    bool enable();

private:
    std::shared_ptr<test::CupsDaemon> daemon_; // none in a build without it
    QString failure_;
};

} // namespace comanda::load
