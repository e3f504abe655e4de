#pragma once

#include <QString>

namespace comanda::printing::kitchen {

// How a kitchen run splits the pending rows (TBPARAMETROS.DIVGRUPO): one
// ticket per production station with its product group's rows ("SIM"), or
// one ticket with every row (any other value).
enum class Routing { Single, ByGroup };

// When a routed printer path is cut (TBPARAMETROS.CORTE): after each
// ticket, or once after the path's last group with one header for all its
// groups ("SIM").
enum class CutMode { PerTicket, OncePerPath };

// The printing parameters of the installation as a kitchen run uses them.
struct KitchenParameters {
    Routing routing = Routing::Single;
    CutMode cut = CutMode::PerTicket;
    QString salto = QStringLiteral("0"); // SALTO1: the feed lines, as text ("0" when empty)

    bool oncePerPath() const { return cut == CutMode::OncePerPath; }
};

} // namespace comanda::printing::kitchen
