#pragma once

// What the preview tests share: the bytes the driver sends for a ticket, and
// the ticket they print.

#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace comanda::printing::test {

// A kitchen-style ticket: a centered expanded bold title, bold in the
// middle of a line, an expanded line, accented letters, a condensed line.
inline QStringList kitchenTicket()
{
    return {
        QStringLiteral("</fn></ce><e><n>ORDEM PARA COZINHA</e></n>"),
        QStringLiteral("</fn></ae>MESA: 12  <n>GARÇOM: Zé</n>"),
        QStringLiteral("<e>2 x Pizza Calabresa</e>"),
        QStringLiteral("1 x Açaí na Tigela"),
        QStringLiteral("<c>sem cebola</c>"),
        QString(47, QLatin1Char('-')),
    };
}

// Prints `lines` on the port `porta` as a print run does: set up, the text,
// one line feed, the full cut, the drawer pulse when asked for, release.
inline void printTicket(PosPrinter &printer, const QString &porta, const QString &model, const QStringList &lines,
                        bool drawer = false)
{
    CarregaConfigImpressao(printer, porta, model, QStringLiteral("9600"), true);
    printer.Imprimir(lines);
    printer.PularLinhas(1);
    printer.CortarPapel();
    if (drawer)
        printer.AbrirGaveta(1);
    printer.Desativar();
}

// The bytes printTicket() sends, as a file port receives them.
inline QByteArray ticketBytes(const QString &model, const QStringList &lines, bool drawer = false)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ticket.prn"));
    RecordingPauseClock clock;
    PosPrinter printer(852, clock);
    printTicket(printer, QStringLiteral("FILE:") + path, model, lines, drawer);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace comanda::printing::test
