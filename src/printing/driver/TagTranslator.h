#pragma once

#include "printing/driver/PrinterProfile.h"

#include <QByteArray>
#include <QByteArrayView>

namespace comanda::printing {

// Turns the formatting tags of a printed text into a printer model's
// commands, updating the driver's font and alignment records as it goes.
//
// It works on text already converted to the printer's code page and with the
// model's line feeds. Tags and what they do (names matched in any letter case):
//   </fn>                 normal font: every attribute off
//   <n> </n>              bold on / off
//   <e> </e>              expanded (double width) on / off
//   <c> </c>              condensed on / off
//   <s> </s>              underline on / off
//   <a> </a>              double height on / off
//   <i> </i>              inverted (white on black) on / off; "</fn>" ends it too
//   </ae> </ce> </ad>     left / center / right alignment for what follows
//   <ce> ... </ce>        a centered block: its content, own tags translated,
//                         cut or padded with blanks to the line width of the
//                         font in force after it (command bytes and line feeds
//                         count as characters). Pairs with the next </ce>
//                         anywhere later; without one the <ce> is dropped.
// A tag is a "<" up to the next ">"; when another "<" comes first, the tag
// starts at the last "<". Any other tag is printed as it stands.
//
// The bytes of free text's "<" and ">" (LiteralText.h) print as plain "<"
// and ">" and never take part in a tag; with `tagsInFreeText` they are
// read as "<" and ">" before translation, so tags in free text work again.
class TagTranslator {
public:
    TagTranslator(const PrinterProfile &profile, int normalColumns, FontAttributes &font, Alignment &alignment,
                  bool tagsInFreeText = false);

    QByteArray translate(QByteArrayView text);

    // One entry of the tag table.
    struct Tag;

private:
    void translateInto(QByteArrayView text, QByteArray &out);
    static void appendText(QByteArrayView text, QByteArray &out);
    void centerBlock(QByteArrayView content, QByteArray &out);
    void apply(const Tag &tag, QByteArray &out);

    const PrinterProfile &profile_;
    int normalColumns_;
    FontAttributes &font_;
    Alignment &alignment_;
    bool tagsInFreeText_;
};

} // namespace comanda::printing
