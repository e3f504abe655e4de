#pragma once

#include "printing/run/PrinterStatusBoard.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace comanda::app {

// What the cashier reads of the printers in trouble, one line per failing
// printer naming it, since when it fails and the tables waiting for it:
//
//   Impressora tcp:10.0.0.5:9100 com falha desde 20:05; mesas esperando: 12, 14
//   Impressora /dev/usb/lp0 com falha desde 15/12 23:50
//
// The time carries its day when it is not `now`'s. At most MaxPrinters
// printers and MaxTables tables of each are named; a last line, or the
// end of the line, counts the others ("e mais 3"). Paths and tables are
// shown as the text they are, their control characters as spaces. No
// failing printer: no line.
struct PrinterWarning {
    static constexpr qsizetype MaxPrinters = 4;
    static constexpr qsizetype MaxTables = 8;

    static QStringList lines(const QList<printing::PrinterStatusBoard::PrinterState> &failing, const QDateTime &now);

    // What the cashier should see to although nothing fails: printers whose
    // paper is near its end, and tables whose kitchen rows wait as stale
    // (the retry service no longer prints them):
    //
    //   Impressora tcp:10.0.0.5:9100: papel acabando
    //   Pedidos parados (imprimir com print-pending): mesa 14 há 95 min, mesa 20 há 41 min
    static QStringList notices(const QList<printing::PrinterStatusBoard::PrinterState> &printers,
                               const QList<printing::PrinterStatusBoard::StaleTable> &stale, const QDateTime &now);
};

} // namespace comanda::app
