#pragma once

#include <QString>
#include <QVariant>

namespace comanda::data {

// A column value read as text, the way the printouts read every column:
// empty for null; floating-point numbers in their shortest Brazilian form
// ("1,5", "45"); dates as "dd/MM/yyyy"; anything else as Qt writes it.
QString fieldText(const QVariant &value);

} // namespace comanda::data
