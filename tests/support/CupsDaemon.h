#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QList>

namespace comanda::test {

// A private CUPS daemon for one test: cupsd in the foreground with its own
// configuration, spool and logs in a temporary folder, listening on a free
// loopback port only, with raw queues whose devices the test gives (for
// example "socket://127.0.0.1:9100" to a TcpSink).
//
// While it runs, libcups calls of the creating thread go to it
// (cupsSetServer), and so do those of threads started afterwards (the
// CUPS_SERVER environment variable, restored at the end). When cupsd is
// missing or does not start, failure() says why and the test skips.
class CupsDaemon {
public:
    struct Queue {
        QString name;
        QString deviceUri;
        bool isDefault = false;
    };

    explicit CupsDaemon(const QList<Queue> &queues);
    ~CupsDaemon();
    CupsDaemon(const CupsDaemon &) = delete;
    CupsDaemon &operator=(const CupsDaemon &) = delete;

    // Empty when the daemon runs.
    QString failure() const { return failure_; }
    // "127.0.0.1:port"
    QString server() const { return server_; }

    // Runs one of the spooler's administration commands on this daemon
    // ("cupsdisable", "cupsenable", "lpadmin", ... with `-h` added); true
    // when it succeeded.
    bool admin(const QString &command, const QStringList &arguments) const;

    // A free loopback TCP port (for a queue's device listener).

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString server_;
    QString failure_;
    QByteArray previousServerVariable_;
    bool hadServerVariable_ = false;
};

} // namespace comanda::test
