#pragma once

#include <QString>

namespace comanda::app {

// The IPv4 address, in dotted decimal form, that a host name resolves to:
// "localhost" (in any letter case) gives "127.0.0.1", an IPv4 address comes
// back unchanged, any other name is asked of the system's resolver and the
// first IPv4 address of its answer is returned. Any failure (the name does
// not resolve, it has no IPv4 address, no network) gives the empty text.
// Blocks while the resolver works.
QString BuscaIP(const QString &NomeComputador);

} // namespace comanda::app
