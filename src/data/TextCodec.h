#pragma once

#include <QByteArray>
#include <QString>

namespace comanda::data::win1252 {

// Text in the database's character set, Windows-1252, as the stack's codec
// maps it. Encoding never refuses a text: a character Windows-1252 cannot
// hold becomes its base letter when it is a letter with a mark Windows-1252
// lacks ("ő" → "o"), anything else "?" (one per character, so an emoji is
// one "?").
QByteArray encode(const QString &text);
QString decode(const char *bytes, qsizetype size);

} // namespace comanda::data::win1252
