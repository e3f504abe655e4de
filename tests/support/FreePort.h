#pragma once

#include <QtGlobal>

namespace comanda::test {

// A TCP port nothing listens on at the moment, on any address. It is taken
// below the range the kernel hands out to outgoing connections
// (net.ipv4.ip_local_port_range), so that a client socket of a test running
// beside (a browser, a database client, a crowd of idle connections) cannot
// take it between now and the moment a server of the test listens on it.
quint16 freePort();

} // namespace comanda::test
