#pragma once

#include <QString>
#include <QStringList>

namespace comanda::printing {

// Tagged lines for a station whose model prints plain text: each tag of
// `tags` taken out of every line, one tag after the other in the order
// given (each on the result of the one before), every occurrence, exact
// case. Tags not listed stay, such as "</ae>", which the driver drops.
QStringList withoutTags(QStringList lines, const QStringList &tags);

// The formatting tags a document for a plain-text station leaves out, in
// this order: "<ce>", "</ce>", "<n>", "</N>", "<fn>", "<e>", "<n>", "</n>",
// "</fn>", "</e>", "</f>", "<c>", "<>" and "</>".
const QStringList &plainTextTags();

} // namespace comanda::printing
