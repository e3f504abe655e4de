#pragma once

#include "server/EventTally.h"

#include <QString>
#include <chrono>
#include <map>
#include <mutex>

namespace comanda::server {

// Wrong access keys, per peer address. A connection is closed after a few
// wrong keys; an address that keeps sending them waits a growing pause
// before its next attempt is read (on any of its connections), and the
// log gets one line per address per minute with the count, never one per
// attempt. Every member may be called from any thread.
class AccessGuard {
public:
    using Clock = std::chrono::steady_clock;

    // Wrong keys one connection may send; it is closed at the last.
    static constexpr int AttemptsPerConnection = 3;
    // Wrong keys of an address before its attempts wait; then 1 s, 2 s,
    // 4 s, ... up to LongestPause after each further one.
    static constexpr int FreeAttempts = 3;
    static constexpr std::chrono::seconds LongestPause{60};
    // An address that sent no wrong key for this long starts afresh.
    static constexpr std::chrono::minutes Forgotten{10};
    // Addresses remembered at once; past it the one quiet longest goes.
    static constexpr std::size_t MaxAddresses = 4096;

    // How long an attempt from `address` has to wait before it is read.
    std::chrono::milliseconds pauseFor(const QString &address, Clock::time_point now = Clock::now()) const;

    // A wrong key from `address`: counted, and logged when its line is due.
    void refused(const QString &address, Clock::time_point now = Clock::now());
    // A right key: the address starts afresh.
    void accepted(const QString &address);

    // A connection from `address` closed before it authenticated (a
    // deadline, wrong keys, a newer connection, the peer itself): counted,
    // and logged when its line is due.
    void leftUnauthenticated(const QString &address, Clock::time_point now = Clock::now());

    // Logs the counts whose minute has passed (call about once a minute),
    // or every count not logged yet when `all` is set (the server stops).
    void logDue(bool all = false, Clock::time_point now = Clock::now());

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    static std::chrono::milliseconds pauseAfter(int failures);
    void forgetOldest();

    mutable std::mutex mutex_;
    std::map<QString, Failures> addresses_;
    EventTally refusals_;
    EventTally unauthenticated_;
};

} // namespace comanda::server
