#pragma once

#include <QHash>
#include <QString>
#include <chrono>

namespace comanda::printing {

// How kitchen tickets are printed: as tagged text on POS printers, or as a
// report rendering on spooler printers.
enum class KitchenOutput { Text, Report };

// The installation's printing settings (the [printing] section of the
// settings file) as the print runs use them.
struct PrintingSettings {
    int codePage = 852;                              // 852, 850 or 860
    QString drawerPort;                              // receives the drawer's cut line after a kitchen report; empty: none
    QString reportFolder;                            // report templates
    KitchenOutput kitchenOutput = KitchenOutput::Text;
    bool tagsInFreeText = false;                     // tags typed in products, notes, names... are interpreted
    bool confirmPrinting = true;                     // ask printers that can answer for their status and confirmation
    std::chrono::milliseconds statusTimeout{1500};   // wait for a status answer
    std::chrono::milliseconds confirmTimeout{8000};  // wait for the confirmation after a document's last byte
    QHash<QString, QString> backupPrinters;          // upper-case printer path -> the path of its backup printer
    bool slips = true;                               // the kitchen hears of printed rows cancelled, changed, moved
    std::chrono::minutes staleAfter{30};             // kitchen rows pending longer print only when asked
};

} // namespace comanda::printing
