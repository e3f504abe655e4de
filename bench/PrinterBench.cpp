// Printing a kitchen ticket: translating its tags and converting it to the
// printer's code page (what Imprimir does before the port) against a plain
// copy of the same bytes, both measured in the same run.
// Usage: bench_printer [--rounds N] [--tickets N]

#include "BenchPrinting.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <cstdio>

using namespace comanda;
using namespace comanda::bench;

namespace {

// A 60-line kitchen ticket in the shape of the real ones: a centered,
// expanded header, bold group headings, items with accented names and
// their extras, separators.
QString kitchenTicket()
{
    QStringList lines{QStringLiteral("<ce><e>COZINHA</e></ce>"), QStringLiteral("</ae><n>MESA 12</n>  GARÇOM: JOÃO"),
                      QStringLiteral("DATA: 16/12/2026 20:41"), QString(48, QLatin1Char('-'))};
    const QStringList products{QStringLiteral("FEIJÃO TROPEIRO"), QStringLiteral("PICANHA À BRASILEIRA"),
                               QStringLiteral("FILÉ DE TILÁPIA"), QStringLiteral("LINGUIÇA ACEBOLADA"),
                               QStringLiteral("PÃO DE ALHO"),     QStringLiteral("PUDIM DE LEITE CONDENSADO")};
    for (int i = 0; lines.size() < 57; ++i) {
        if (i % 6 == 0)
            lines << QStringLiteral("<n>GRUPO: %1</n>").arg(i % 12 == 0 ? QStringLiteral("PRATOS") : QStringLiteral("PORÇÕES"));
        lines << QStringLiteral("<e>%1 %2</e>").arg(i % 3 + 1).arg(products.at(i % products.size()))
              << QStringLiteral("   + sem cebola, ponto médio");
    }
    lines = lines.mid(0, 57);
    lines << QString(48, QLatin1Char('-')) << QStringLiteral("<ce>*** FIM DO PEDIDO ***</ce>") << QString();
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = argValue(args, QStringLiteral("--rounds"), 9);
    const int tickets = argValue(args, QStringLiteral("--tickets"), 2000);

    BenchPrinting setUp;
    printing::PosPrinter &printer = setUp.printer;
    printer.setModelo(QStringLiteral("ppEscPosEpson"));
    const QString ticket = kitchenTicket();
    const QByteArray bytes = printer.Traduzir(ticket);

    volatile qsizetype sink = 0;
    std::vector<double> ratios, translateUs, copyUs;
    for (int r = 0; r < rounds; ++r) {
        const double tTranslate = timeIt(tickets, [&] { sink = sink + printer.Traduzir(ticket).size(); });
        const double tCopy = timeIt(tickets, [&] {
            QByteArray copy(bytes.constData(), bytes.size());
            sink = sink + copy.size();
        });
        ratios.push_back(tTranslate / tCopy);
        translateUs.push_back(tTranslate / tickets * 1e6);
        copyUs.push_back(tCopy / tickets * 1e6);
    }
    std::printf("kitchen ticket of %lld lines, %lld bytes to the printer\n",
                static_cast<long long>(ticket.count(QStringLiteral("\r\n"))), static_cast<long long>(bytes.size()));
    std::printf("translate + encode: %.2f us per ticket, plain copy of the same bytes %.3f us: ratio %.1f (median of %d runs)\n",
                median(translateUs), median(copyUs), median(ratios), rounds);
    return 0;
}
