#include "printing/driver/PrinterProfile.h"

#include "common/Error.h"

#include <array>
#include <initializer_list>

namespace comanda::printing {

namespace {

QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray out;
    for (const unsigned char v : values)
        out.append(static_cast<char>(v));
    return out;
}

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;

PrinterProfile plainText()
{
    PrinterProfile p;
    p.name = QStringLiteral("ppTexto");
    p.plainText = true;
    p.lineFeed = QByteArrayLiteral("\r\n");
    return p;
}

// ESC/POS as the Epson "ESC/POS Command Reference" (TM series) defines it.
// Elgin (i7, i9) and Diebold/Procomp (IM series) document an
// ESC/POS-compatible command set and use the same bytes.
PrinterProfile escPos(const QString &name)
{
    PrinterProfile p;
    p.name = name;
    p.lineFeed = bytes({0x0A});
    p.initialisation = bytes({ESC, '2'}); // ESC 2: default line spacing
    p.codeTables = {{852, bytes({ESC, 't', 18})}, // ESC t n: PC852
                    {850, bytes({ESC, 't', 2})}, //          PC850
                    {860, bytes({ESC, 't', 3})}}; //          PC860
    p.printMode = bytes({ESC, '!'}); // ESC ! n
    p.reverse = {bytes({GS, 'B', 1}), bytes({GS, 'B', 0})}; // GS B n: white/black reverse printing
    p.alignLeft = bytes({ESC, 'a', 0});
    p.alignCenter = bytes({ESC, 'a', 1});
    p.alignRight = bytes({ESC, 'a', 2});
    p.fullCut = bytes({GS, 'V', 0});
    p.partialCut = bytes({GS, 'V', 1});
    p.drawer1 = bytes({ESC, 'p', 0, 50, 200}); // pin 2, on 50, off 200
    p.drawer2 = bytes({ESC, 'p', 1, 50, 200}); // pin 5
    p.statusAnswers = PrinterProfile::StatusAnswers::EscPos; // DLE EOT n, GS r 1
    return p;
}

// ESC/Bema, from the Bematech "MP-4200 TH Programmer's Manual" (rev. 1.0;
// the MP-4000 TH manual agrees). The initialisation selects ESC/Bema for
// the session (GS F9 20 30) without changing the mode stored in the printer.
// ESC/Bema has no table for code page 852: its first table (850) stands in.
PrinterProfile bematech()
{
    PrinterProfile p;
    p.name = QStringLiteral("ppEscBematech");
    p.lineFeed = bytes({0x0A});
    p.initialisation = bytes({GS, 0xF9, 0x20, 0x30, ESC, '2'});
    p.codeTables = {{850, bytes({ESC, 't', 2})}, {860, bytes({ESC, 't', 4})}};
    p.bold = {bytes({ESC, 'E'}), bytes({ESC, 'F'})};
    p.expanded = {bytes({ESC, 'W', 1}), bytes({ESC, 'W', 0})};
    p.condensed = {bytes({ESC, 0x0F}), bytes({ESC, 'H'})};
    p.underline = {bytes({ESC, '-', 1}), bytes({ESC, '-', 0})};
    p.doubleHeight = {bytes({ESC, 'd', 1}), bytes({ESC, 'd', 0})};
    p.alignLeft = bytes({ESC, 'a', 0});
    p.alignCenter = bytes({ESC, 'a', 1});
    p.alignRight = bytes({ESC, 'a', 2});
    p.fullCut = bytes({ESC, 'w'});
    p.partialCut = bytes({ESC, 'm'});
    p.drawer1 = bytes({ESC, 'v', 200}); // pulse of 200 ms
    return p;
}

// Daruma DR600/DR700, from the "Manual da impressora DR700" (rev. 06): the
// font controls SO (expanded), DC4 (normal, ends expanded), DC1/DC3 (bold),
// SI/DC2 (condensed). That manual gives no alignment, cut, drawer or
// code-table command; the ones below are the ESC/POS-style commands these
// printers answer to as far as we know, unconfirmed by a manual, and the
// code table is the one set at the printer. The condensed font holds 57
// columns where the normal one holds 48.
PrinterProfile daruma()
{
    PrinterProfile p;
    p.name = QStringLiteral("ppEscDaruma");
    p.lineFeed = bytes({0x0A});
    p.bold = {bytes({0x11}), bytes({0x13})};
    p.expanded = {bytes({0x0E}), bytes({0x14})};
    p.condensed = {bytes({0x0F}), bytes({0x12})};
    p.alignLeft = bytes({ESC, 'j', 0});
    p.alignCenter = bytes({ESC, 'j', 1});
    p.alignRight = bytes({ESC, 'j', 2});
    p.fullCut = bytes({ESC, 'm'});
    p.partialCut = bytes({ESC, 'm'});
    p.drawer1 = bytes({ESC, 'p'});
    p.condensedWidth = 0.84;
    return p;
}

const std::array<PrinterProfile, 6> &profiles()
{
    static const std::array<PrinterProfile, 6> all{
        plainText(), escPos(QStringLiteral("ppEscPosEpson")), bematech(),
        daruma(),    escPos(QStringLiteral("ppEscElgin")),    escPos(QStringLiteral("ppEscDiebold")),
    };
    return all;
}

} // namespace

int PrinterProfile::codePageFor(int wanted) const
{
    for (const CodeTable &table : codeTables) {
        if (table.codePage == wanted)
            return wanted;
    }
    return codeTables.empty() ? wanted : codeTables.front().codePage;
}

QByteArray PrinterProfile::initialisationFor(int codePage) const
{
    QByteArray out = initialisation;
    for (const CodeTable &table : codeTables) {
        if (table.codePage == codePage)
            out += table.command;
    }
    return out;
}

int PrinterProfile::columnsFor(const FontAttributes &font, int normalColumns) const
{
    if (font.condensed)
        return static_cast<int>(normalColumns / condensedWidth);
    if (font.expanded)
        return static_cast<int>(normalColumns / expandedWidth);
    return normalColumns;
}

namespace {

// The bits of the print mode byte.
constexpr unsigned char CondensedBit = 0x01, BoldBit = 0x08, DoubleHeightBit = 0x10, ExpandedBit = 0x20, UnderlineBit = 0x80;

} // namespace

char PrinterProfile::printModeByte(const FontAttributes &font)
{
    return static_cast<char>((font.condensed ? CondensedBit : 0) | (font.bold ? BoldBit : 0)
                             | (font.doubleHeight ? DoubleHeightBit : 0) | (font.expanded ? ExpandedBit : 0)
                             | (font.underline ? UnderlineBit : 0));
}

FontAttributes PrinterProfile::printModeAttributes(char byte)
{
    const auto bits = static_cast<unsigned char>(byte);
    FontAttributes font;
    font.condensed = bits & CondensedBit;
    font.bold = bits & BoldBit;
    font.doubleHeight = bits & DoubleHeightBit;
    font.expanded = bits & ExpandedBit;
    font.underline = bits & UnderlineBit;
    return font;
}

const PrinterProfile *findPrinterProfile(const QString &name)
{
    for (const PrinterProfile &profile : profiles()) {
        if (profile.name == name)
            return &profile;
    }
    return nullptr;
}

const PrinterProfile &requirePrinterProfile(const QString &name)
{
    if (const PrinterProfile *profile = findPrinterProfile(name))
        return *profile;
    throw Error(QStringLiteral("Modelo %1 desconhecido: use %2").arg(name, printerModelNames().join(QStringLiteral(", "))));
}

const PrinterProfile &plainTextProfile()
{
    return profiles().front();
}

QStringList printerModelNames()
{
    QStringList names;
    for (const PrinterProfile &profile : profiles())
        names << profile.name;
    return names;
}

} // namespace comanda::printing
