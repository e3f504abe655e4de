// libFuzzer target: the tag translator on any text, for every printer model
// and line width. The first byte picks the model and the width; the rest is
// the text. A centered block, an unclosed tag or a run of "<" must neither
// crash nor grow the output without bound.

#include "printing/PrinterProfile.h"
#include "printing/TagTranslator.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

using namespace comanda::printing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QStringList models = printerModelNames();
    const PrinterProfile &profile = requirePrinterProfile(models.at(data[0] % models.size()));
    const int columns = 1 + (data[0] >> 3) % 64;
    FontAttributes font;
    Alignment alignment = Alignment::Left;
    TagTranslator translator(profile, columns, font, alignment);
    const QByteArrayView text(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QByteArray out = translator.translate(text);
    // Each input byte becomes at most a few command bytes or a padded line.
    if (out.size() > 64 * (text.size() + 1) + 64 * columns)
        std::abort();
    return 0;
}
