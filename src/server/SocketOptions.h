#pragma once

#include "data/Settings.h"

#include <QByteArray>
#include <QtGlobal>

namespace comanda::server {

// TCP keep-alive on a connection, so that a peer that vanished (a tablet
// gone from the network) is noticed even while nothing is sent; the same
// time bounds how long sent data may stay unacknowledged.
void enableKeepAlive(qintptr descriptor, const data::ConnectionLimits &limits);

// Sends `line` if the socket takes it at once (never waits) and closes the
// descriptor: the refusal of a connection no session is made for.
void refuseConnection(qintptr descriptor, const QByteArray &line);

// Descriptors the process may open at once (its soft limit), raised first
// to the hard limit.
int raiseOpenFileLimit();

// Descriptors the process may open at once now (its soft limit, which
// another program may have lowered since the start).
int openFileLimit();

// Descriptors the process has open now.
int openDescriptorCount();

} // namespace comanda::server
