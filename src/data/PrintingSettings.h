#pragma once

#include <QHash>
#include <QString>
#include <chrono>

namespace comanda::data {

// How kitchen tickets are printed: as tagged text on POS printers, or as a
// report rendering on spooler printers.
enum class KitchenOutput { Text, Report };

// The kitchen screens: the [screens] section and the screens' tokens
// ([screen-tokens], one key a screen; docs/screens.md).
struct ScreenSettings {
    quint16 port = 8211; // the screens' own HTTP port; served only when a screen has a token
    QHash<QString, QString> tokens; // lower-case screen name -> its token (a secret: never logged)
    QHash<QString, QString> paperCopies; // upper-case screen path -> the printer that prints its copy on paper
    std::chrono::milliseconds ackTimeout{3000}; // wait for a screen to show a ticket
    std::chrono::minutes warnAfter{10}; // a tile this old turns yellow
    std::chrono::minutes lateAfter{20}; // and this old red

    bool operator==(const ScreenSettings &) const = default;
};

// The [printing] section of the settings file (docs/settings.md), read once
// by Settings::load and handed down to the print runs as it is.
struct PrintingSettings {
    int codePage = 852; // 852, 850 or 860
    QString drawerPort; // receives the drawer's cut line after a kitchen report; empty: none
    QString reportFolder; // report templates
    KitchenOutput kitchenOutput = KitchenOutput::Text;
    bool tagsInFreeText = false; // tags typed in products, notes, names... are interpreted
    bool confirmPrinting = true; // ask printers that can answer for their status and confirmation
    std::chrono::milliseconds statusTimeout{1500}; // wait for a status answer
    std::chrono::milliseconds confirmTimeout{8000}; // wait for the confirmation after a document's last byte
    QHash<QString, QString> backupPrinters; // upper-case printer path -> the path of its backup printer
    QString journal; // the print journal's database; empty: beside the sales database
    bool slips = true; // the kitchen hears of printed rows cancelled, changed, moved
    std::chrono::minutes staleAfter{30}; // kitchen rows pending longer print only when asked
    ScreenSettings screens; // the kitchen screens (stations whose path is "tela:NAME")

    bool operator==(const PrintingSettings &) const = default;
};

} // namespace comanda::data
