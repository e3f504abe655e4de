#include "support/FreePort.h"

#include <QFile>
#include <QTcpServer>
#include <random>

namespace comanda::test {

namespace {

// The first port the kernel hands out to outgoing connections.
int firstEphemeralPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    const int first = range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toInt(&ok) : 0;
    return ok ? first : 32768;
}

bool bindable(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

} // namespace

quint16 freePort()
{
    constexpr int Lowest = 10000;
    const int below = firstEphemeralPort();
    if (below > Lowest + 1000) {
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(Lowest, below - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto port = static_cast<quint16>(pick(random));
            if (bindable(port))
                return port;
        }
    }
    QTcpServer probe; // a machine without room below the range: any free port
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

} // namespace comanda::test
