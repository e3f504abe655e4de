/*
 * Sets up a receipt printer for use and sends the drawer command straight to a port path.
 */
#include "printing/PrinterSetup.h"

#include "common/Conversions.h"
#include "printing/PosPrinter.h"

#include <QFile>

namespace comanda::printing {

void CarregaConfigImpressao(PosPrinter &printer, const QString &impressora, const QString &Gaveta,
                            const QString &Velocidade, bool cortaPapel)
{
    // The settings are made between Desativar() and Ativar(); keep new ones inside that pair.
    printer.Desativar();
    printer.setBaud(strictToInt(Velocidade));
    printer.setPorta(impressora);
    printer.setColunasFonteNormal(PosPrinter::DefaultColumns);
    printer.setCortaPapel(cortaPapel);
    printer.setModelo(Gaveta);
    printer.Ativar();
}

void AbreGaveta(const QString &drawerPortPath) noexcept
{
    if (drawerPortPath.isEmpty())
        return;
    QFile file(drawerPortPath);
    // Opening the drawer is best effort: a port that cannot be opened is silently skipped.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArrayLiteral("\x1bm\r\n"));
}

} // namespace comanda::printing
