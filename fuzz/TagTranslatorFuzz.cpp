// libFuzzer target: the tag translator on any text, for every printer model
// and line width. The first byte picks the model and the width; the rest is
// the text. A centered block, an unclosed tag or a run of "<" must neither
// crash nor grow the output without bound.
//
// The same bytes as free text (what tablets and database rows hold, placed
// with literalText) must print exactly as written: one byte each, "<" and
// ">" as themselves, control characters as spaces, no command and no change
// of font or alignment.

#include "printing/driver/CodePage.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/PrinterProfile.h"
#include "printing/driver/TagTranslator.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

using namespace comanda::printing;

namespace {

void checkFreeText(const PrinterProfile &profile, int columns, QByteArrayView text)
{
    const QString freeText = QString::fromLatin1(text.data(), text.size());
    const QByteArray encoded = CodePage::forNumber(852).encode(literalText(freeText));
    FontAttributes font;
    Alignment alignment = Alignment::Left;
    const QByteArray out = TagTranslator(profile, columns, font, alignment).translate(encoded);
    if (out.size() != freeText.size() || !(font == FontAttributes{}) || alignment != Alignment::Left)
        std::abort();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = freeText.at(i).unicode();
        const char printed = out.at(i);
        if (static_cast<unsigned char>(printed) < 0x20 || printed == 0x7F)
            std::abort();
        const bool sign = c == '<' || c == '>';
        if (sign ? printed != static_cast<char>(c) : (printed == '<' || printed == '>'))
            std::abort();
    }
}

} // namespace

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
    checkFreeText(profile, columns, text);
    return 0;
}
