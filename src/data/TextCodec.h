#pragma once

#include <QByteArray>
#include <QString>

namespace comanda::data::win1252 {

// Text in the database's character set, Windows-1252, as the stack's codec
// maps it. A text is brought to its composed form (NFC) first, so a letter
// written as a base letter and a combining mark is the one letter it shows.
// Encoding never refuses a text: a character Windows-1252 cannot
// hold becomes its base letter when it is a letter with a mark Windows-1252
// lacks ("ő" → "o"), anything else "?" (one per character, so an emoji is
// one "?").
QByteArray encode(const QString &text);
QString decode(const char *bytes, qsizetype size);

} // namespace comanda::data::win1252
