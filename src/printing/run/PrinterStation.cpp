/*
 * Copies the columns of a TBTODOCAIXA row into a station's text fields and finds out from the
 * printer profiles whether its model prints plain text.
 */
#include "printing/run/PrinterStation.h"

#include "data/FieldText.h"
#include "data/Query.h"
#include "printing/driver/PrinterProfile.h"

namespace comanda::printing {

bool PrinterStation::plainText() const
{
    const PrinterProfile *model = findPrinterProfile(gaveta);
    // A model without a profile counts as one that takes commands.
    return model && model->plainText;
}

PrinterStation printerStation(const data::Row &row)
{
    const auto text = [&](const char *column) { return data::fieldText(row.value(QLatin1String(column))); };
    return PrinterStation{text("CAMINHO"),  text("GAVETA"), text("VELOCIDADE"),
                          text("REDUZIDO"), text("GRUPO"),  text("USAGAVETA")};
}

} // namespace comanda::printing
