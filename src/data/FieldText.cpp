/*
 * Picks the text form by the value's type; fifteen significant digits drop a double's binary tail,
 * so 0.1 + 0.2 reads "0,3".
 */
#include "data/FieldText.h"

#include <QDate>

namespace comanda::data {

QString fieldText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return value.toString();
    }
}

} // namespace comanda::data
