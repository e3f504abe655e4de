#pragma once

#include <QString>

namespace comanda::printing {

// The installation's printing settings (the [printing] section of the
// settings file) as the print runs use them.
struct PrintingSettings {
    int codePage = 852;                              // 852, 850 or 860
    QString drawerPort;                              // receives the drawer's cut line after a kitchen report; empty: none
    QString reportFolder;                            // report templates
    QString kitchenOutput = QStringLiteral("text");  // kitchen tickets as "text" (POS printers) or "report"
    bool tagsInFreeText = false;                     // tags typed in products, notes, names... are interpreted
};

} // namespace comanda::printing
