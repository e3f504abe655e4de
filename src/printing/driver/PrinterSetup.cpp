/*
 * Sets up a driver for one station, prints an installer's test page through that same setup, and
 * writes a fixed command straight to a drawer path without the driver. The plain setup ends with
 * the driver active, ready for the caller's document, while the test page releases it again at its
 * end.
 */
#include "printing/driver/PrinterSetup.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "printing/driver/PosPrinter.h"

#include <QFile>

namespace comanda::printing {

void CarregaConfigImpressao(PosPrinter &printer, const QString &impressora, const QString &Gaveta, const QString &Velocidade,
                            bool cortaPapel)
{
    printer.Desativar();
    printer.setBaud(strictToInt(Velocidade));
    printer.setPorta(impressora);
    printer.setColunasFonteNormal(PosPrinter::DefaultColumns);
    printer.setCortaPapel(cortaPapel);
    printer.setModelo(Gaveta);
    printer.Ativar();
}

void ImprimePaginaDeTeste(PosPrinter &printer, const QString &impressora, const QString &Gaveta, const QString &Velocidade)
{
    requirePrinterProfile(Gaveta); // the setup itself would ignore an unknown name
    CarregaConfigImpressao(printer, impressora, Gaveta, Velocidade, true);
    QString ruler;
    // The digits run 1 to 9, then 0, so the 48 columns end in 8; a ruler that breaks or stops
    // earlier shows that the paper holds fewer columns.
    for (int column = 1; column <= PosPrinter::DefaultColumns; ++column)
        ruler += QString::number(column % 10);
    // The first line resets font and alignment, so nothing left in the driver's records alters the
    // page. The code page shown is the one the model really uses, which can differ from the one
    // set.
    printer.Imprimir(QStringList{
        QStringLiteral("</fn></ae><ce><e>PAGINA DE TESTE</e></ce>"),
        QStringLiteral("Porta: %1").arg(printer.Porta()),
        QStringLiteral("Modelo: %1  Velocidade: %2").arg(Gaveta).arg(printer.Baud()),
        QStringLiteral("Pagina de codigo: %1").arg(printer.Modelo().codePageFor(printer.PaginaDeCodigo())),
        QStringLiteral("Normal <n>Negrito</n> <c>Condensado</c>"),
        QStringLiteral("<e>Expandido</e>"),
        QStringLiteral("<ce>Bloco centralizado</ce>"),
        QStringLiteral("</ce>Texto centralizado</ae>"),
        QStringLiteral("</ad>Texto a direita</ae>"),
        QStringLiteral("Acentos: ÁÉÍÓÚ ÂÊÔ ÃÕ À Ç áéíóú âêô ãõ à ç ª º"),
        ruler,
    });
    printer.PularLinhas(1);
    printer.CortarPapel();
    printer.Desativar();
}

void AbreGaveta(const QString &drawerPortPath) noexcept
{
    if (drawerPortPath.isEmpty())
        return;
    // QFile's destructor closes the file, which flushes the buffered bytes. In the literal below,
    // "m" is no hex digit and so ends the escape; a letter from a to f there would become part of
    // it.
    QFile file(drawerPortPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArrayLiteral("\x1bm\r\n"));
}

} // namespace comanda::printing
