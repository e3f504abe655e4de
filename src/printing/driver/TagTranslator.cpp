#include "printing/driver/TagTranslator.h"

#include "printing/driver/LiteralText.h"

#include <algorithm>
#include <array>

namespace comanda::printing {

// Switch entries use attribute, command and on; Align entries use only alignment. The member
// pointers are null in the other kinds and must not be followed there.
struct TagTranslator::Tag {
    enum class Kind { Switch, Normal, Align, CenterBlock };

    QByteArrayView name; // in small letters
    Kind kind;
    bool FontAttributes::*attribute = nullptr;
    PrinterProfile::Switch PrinterProfile::*command = nullptr;
    bool on = false;
    Alignment alignment = Alignment::Left;
};

namespace {

using Tag = TagTranslator::Tag;
using Kind = Tag::Kind;

// The attribute switches in the order "</fn>" turns them off.
constexpr std::array<PrinterProfile::Switch PrinterProfile::*, 5> attributeSwitches{
    &PrinterProfile::condensed, &PrinterProfile::bold, &PrinterProfile::doubleHeight, &PrinterProfile::expanded,
    &PrinterProfile::underline};

// Names must be in small letters, since the comparison lowers only the text's side. "</ce>" stands
// here as an alignment tag; the one that closes a block is skipped by translateInto and never
// changes the alignment.
constexpr std::array<Tag, 17> tags{{
    {"</fn>", Kind::Normal},
    {"<n>", Kind::Switch, &FontAttributes::bold, &PrinterProfile::bold, true},
    {"</n>", Kind::Switch, &FontAttributes::bold, &PrinterProfile::bold, false},
    {"<e>", Kind::Switch, &FontAttributes::expanded, &PrinterProfile::expanded, true},
    {"</e>", Kind::Switch, &FontAttributes::expanded, &PrinterProfile::expanded, false},
    {"<c>", Kind::Switch, &FontAttributes::condensed, &PrinterProfile::condensed, true},
    {"</c>", Kind::Switch, &FontAttributes::condensed, &PrinterProfile::condensed, false},
    {"<s>", Kind::Switch, &FontAttributes::underline, &PrinterProfile::underline, true},
    {"</s>", Kind::Switch, &FontAttributes::underline, &PrinterProfile::underline, false},
    {"<a>", Kind::Switch, &FontAttributes::doubleHeight, &PrinterProfile::doubleHeight, true},
    {"</a>", Kind::Switch, &FontAttributes::doubleHeight, &PrinterProfile::doubleHeight, false},
    {"<i>", Kind::Switch, &FontAttributes::inverted, &PrinterProfile::reverse, true},
    {"</i>", Kind::Switch, &FontAttributes::inverted, &PrinterProfile::reverse, false},
    {"</ae>", Kind::Align, nullptr, nullptr, false, Alignment::Left},
    {"</ce>", Kind::Align, nullptr, nullptr, false, Alignment::Center},
    {"</ad>", Kind::Align, nullptr, nullptr, false, Alignment::Right},
    {"<ce>", Kind::CenterBlock},
}};

// Must be at least the length of the longest name in the table ("</fn>", 5), or findTag would
// reject that tag before comparing it.
constexpr qsizetype LongestTag = 5;
constexpr QByteArrayView CenterEnd = "</ce>";

// Changes ASCII letters only, whatever the locale, so accented bytes of the code page stay as they
// are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(QByteArrayView text, QByteArrayView lowerName)
{
    if (text.size() != lowerName.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lowerName[i])
            return false;
    }
    return true;
}

const Tag *findTag(QByteArrayView text)
{
    if (text.size() > LongestTag)
        return nullptr;
    for (const Tag &tag : tags) {
        if (equalsIgnoringCase(text, tag.name))
            return &tag;
    }
    return nullptr;
}

// Where the next "</ce>", in any letter case, starts at or after `from`; -1 if none.
qsizetype indexOfCenterEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype at = text.indexOf('<', from); at >= 0; at = text.indexOf('<', at + 1)) {
        // The min keeps the slice inside the text; a shorter slice then fails the size comparison.
        if (equalsIgnoringCase(text.sliced(at, std::min(CenterEnd.size(), text.size() - at)), CenterEnd))
            return at;
    }
    return -1;
}

// Free text's "<" and ">" as the plain signs.
char plainSign(char c)
{
    return c == LiteralLessByte ? '<' : c == LiteralGreaterByte ? '>' : c;
}

} // namespace

TagTranslator::TagTranslator(const PrinterProfile &profile, int normalColumns, FontAttributes &font, Alignment &alignment,
                             bool tagsInFreeText)
    : profile_(profile), normalColumns_(normalColumns), font_(font), alignment_(alignment), tagsInFreeText_(tagsInFreeText)
{
}

QByteArray TagTranslator::translate(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4);
    if (!tagsInFreeText_) {
        translateInto(text, out);
        return out;
    }
    // Each sign is one byte for one byte, so the copy has the text's size and the transform fills
    // all of it.
    QByteArray signs(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), signs.begin(), plainSign);
    translateInto(signs, out);
    return out;
}

void TagTranslator::appendText(QByteArrayView text, QByteArray &out)
{
    const qsizetype from = out.size();
    out.append(text);
    std::transform(out.begin() + from, out.end(), out.begin() + from, plainSign);
}

void TagTranslator::translateInto(QByteArrayView text, QByteArray &out)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf('<', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf('>', open + 1);
        if (close < 0)
            break;
        // In "a<b<n>" the first "<" is at 1 and the ">" at 5, but the tag starts at 3, so "a<b" is
        // copied as text. A "<" is known to precede the ">", so the search cannot fail.
        const qsizetype start = text.first(close).lastIndexOf('<');
        const QByteArrayView written = text.sliced(start, close + 1 - start);
        appendText(text.sliced(pos, start - pos), out);
        // Moved on before the tag is handled, because the search for a block's end starts behind
        // its "<ce>".
        pos = close + 1;

        const Tag *tag = findTag(written);
        if (!tag) {
            appendText(written, out);
        } else if (tag->kind != Kind::CenterBlock) {
            apply(*tag, out);
        } else if (const qsizetype end = indexOfCenterEnd(text, pos); end >= 0) {
            // The content stops at the first "</ce>", so a "<ce>" nested in it finds no end and is
            // dropped; blocks never nest deeper than one level.
            centerBlock(text.sliced(pos, end - pos), out);
            pos = end + CenterEnd.size();
        }
    }
    appendText(text.sliced(pos), out);
}

void TagTranslator::centerBlock(QByteArrayView content, QByteArray &out)
{
    QByteArray block;
    translateInto(content, block);
    // Read after the content is translated, because its tags may have changed the font: 48 normal
    // columns are 24 if it leaves a font of factor 2 on.
    const qsizetype columns = profile_.columnsFor(font_, normalColumns_);
    if (block.size() >= columns) {
        out.append(block.first(columns));
        return;
    }
    // An odd blank goes to the right: 5 bytes in 48 columns get 21 blanks before and 22 after.
    const qsizetype left = (columns - block.size()) / 2;
    out.append(left, ' ');
    out.append(block);
    out.append(columns - left - block.size(), ' ');
}

void TagTranslator::apply(const Tag &tag, QByteArray &out)
{
    switch (tag.kind) {
    case Kind::Switch:
        // The record changes before any command is built, since the print mode byte at the end
        // carries all attributes at once: "<n>" then "<e>" must send bold and expanded together.
        font_.*tag.attribute = tag.on;
        if (tag.command == &PrinterProfile::reverse) { // never part of the print mode byte
            out.append(tag.on ? profile_.reverse.on : profile_.reverse.off);
            return;
        }
        if (profile_.printMode.isEmpty()) {
            const PrinterProfile::Switch &command = profile_.*tag.command;
            out.append(tag.on ? command.on : command.off);
        }
        break;
    case Kind::Normal:
        // Must be tested before the record is reset below. Reverse is not among attributeSwitches,
        // so nothing else here would end it.
        if (font_.inverted)
            out.append(profile_.reverse.off);
        font_ = FontAttributes{};
        // Every off command goes out, even for attributes the record already holds as off.
        if (profile_.printMode.isEmpty()) {
            for (const auto command : attributeSwitches)
                out.append((profile_.*command).off);
        }
        break;
    case Kind::Align:
        alignment_ = tag.alignment;
        out.append(tag.alignment == Alignment::Left         ? profile_.alignLeft
                       : tag.alignment == Alignment::Center ? profile_.alignCenter
                                                            : profile_.alignRight);
        return;
    case Kind::CenterBlock:
        return;
    }
    // Only the font tags get here; alignment has returned, as it leaves the mode byte unchanged.
    if (!profile_.printMode.isEmpty()) {
        out.append(profile_.printMode);
        out.append(PrinterProfile::printModeByte(font_));
    }
}

} // namespace comanda::printing
