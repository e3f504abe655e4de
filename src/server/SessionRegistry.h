#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <map>
#include <mutex>

namespace comanda::server {

// The sessions connected to a server, as the status method lists them: a
// session enters when its connection is taken over and leaves when it ends.
// Every member may be called from any thread.
class SessionRegistry {
public:
    struct Entry {
        quint64 id = 0;
        QString peer; // "address:port"
        QDateTime connectedAt;
        bool authenticated = false;
    };

    // The first sessions by id, and how many are connected in all.
    struct Listing {
        QList<Entry> first;
        qsizetype total = 0;
    };

    void enter(quint64 id, const QString &peer);
    void setAuthenticated(quint64 id, bool authenticated);
    void leave(quint64 id);

    // At most `limit` sessions, oldest first.
    Listing list(qsizetype limit) const;

private:
    mutable std::mutex mutex_;
    std::map<quint64, Entry> sessions_;
};

} // namespace comanda::server
