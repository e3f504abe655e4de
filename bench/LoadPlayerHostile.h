#pragma once

// Clients that try to exhaust the server while the tablets work: a giant
// batch before and after authentication, and a client that sends requests
// and never reads their answers.

#include "LoadPlayerChecks.h"
#include "LoadPlayerTablet.h"

#include <functional>

namespace comanda::load {

struct HostileClients {
    // The server's resident memory now, in bytes.
    std::function<qint64()> serverMemory;
    CheckResult result;

    // Plays the clients one after the other and judges what the server did:
    // the batches refused with the limit's error, the never-reading client
    // no longer read from after a few MiB, the server's memory bounded while
    // it waits, the tablets served meanwhile.
    void run(const RunControl &control);

private:
    QString giantBatch(const RunControl &control, bool authenticated);
    QString neverReading(const RunControl &control);
};

} // namespace comanda::load
