#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace comanda::client {

// Lines of cells as a text table: the header, a rule of dashes under each
// column, one line per row; columns as wide as their widest cell and two
// spaces apart. A cell's line breaks and control characters become spaces,
// and a cell over 40 characters is cut with an ellipsis.
QString textTable(const QStringList &header, const QList<QStringList> &rows);

} // namespace comanda::client
