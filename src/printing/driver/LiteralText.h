#pragma once

#include <QString>
#include <QStringList>

// Free text on paper: what the tablets and the database rows hold (products,
// notes, extras, names, waiters, company data) is placed into tickets and
// checks so that it prints exactly as written, whatever it holds.
//
// literalText() keeps every character in its place (one character in, one
// character on paper, so widths and cuts stay as they are):
// - "<" and ">" become the private-use stand-ins LiteralLess and
//   LiteralGreater; the code page writes them as the bytes LiteralLessByte
//   and LiteralGreaterByte, which no other text holds, and the tag
//   translator prints those as plain "<" and ">", never as part of a tag;
// - control characters (below 32, and 127) become spaces, so no printer
//   command (a drawer pulse, a cut, a line feed) can come from free text.
// The layouts' own tags are written as plain "<...>" and work as always.
namespace comanda::printing {

inline constexpr char16_t LiteralLess = 0xE03C;
inline constexpr char16_t LiteralGreater = 0xE03E;
inline constexpr char LiteralLessByte = 0x1C;
inline constexpr char LiteralGreaterByte = 0x1E;

QString literalText(const QString &text);
QStringList literalTexts(const QStringList &texts);

} // namespace comanda::printing
