/*
 * Keeps print items as maps checked against one fixed table of fields, which gives the names,
 * types and text sizes. append() finds each field in the table, converts its value and stores just
 * the fields it was given. row() and rows() work the other way and fill the gaps with nulls, so a
 * reader sees the complete set of fields whatever was appended.
 */
#include "printing/report/PrintRecord.h"

#include "common/Conversions.h"
#include "common/Error.h"

#include <QDate>
#include <QDateTime>
#include <array>

namespace comanda::printing {

namespace {

enum class FieldType { Integer, Text, Date, Float };

struct Field {
    const char *name;
    FieldType type;
    int size; // characters of a text field
};

// The order here is the order fieldNames() reports. The count must match the entries: a larger one
// would leave trailing fields with a null name. The size is read for text fields alone and is 0
// elsewhere.
constexpr std::array<Field, 35> Fields{{
    {"NPV", FieldType::Integer, 0},       {"VENDEDOR", FieldType::Text, 70},       {"DATA", FieldType::Date, 0},
    {"HORA", FieldType::Text, 20},        {"CLIENTE", FieldType::Text, 120},       {"ENDERECO", FieldType::Text, 100},
    {"TELEFONE", FieldType::Text, 18},    {"BAIRRO", FieldType::Text, 70},         {"OBS", FieldType::Text, 150},
    {"CODIGO", FieldType::Text, 20},      {"QTDE", FieldType::Float, 0},           {"UN", FieldType::Text, 3},
    {"NCM", FieldType::Text, 8},          {"DESCRICAO", FieldType::Text, 450},     {"VALOR", FieldType::Float, 0},
    {"ACRESCIMO", FieldType::Float, 0},   {"DESCONTO", FieldType::Float, 0},       {"TOTAL", FieldType::Float, 0},
    {"VIPI", FieldType::Float, 0},        {"VICMS", FieldType::Float, 0},          {"TELEFONE2", FieldType::Text, 120},
    {"IDTRANSP", FieldType::Integer, 0},  {"TRANSPORTADOR", FieldType::Text, 150}, {"VOLUMES", FieldType::Integer, 0},
    {"PESO", FieldType::Float, 0},        {"FRETE", FieldType::Text, 50},          {"CIDADE", FieldType::Text, 120},
    {"ORIGINAL", FieldType::Text, 30},    {"CNPJ", FieldType::Text, 20},           {"IE", FieldType::Text, 25},
    {"MARCA", FieldType::Text, 70},       {"LOCALIZACAO", FieldType::Text, 70},    {"PGTO", FieldType::Text, 200},
    {"AUTORIZADO", FieldType::Text, 100}, {"PESOUN", FieldType::Float, 0},
}};

// Returns a pointer into the static table, so it stays valid, or null for an unknown name. "total"
// finds TOTAL.
const Field *findField(const QString &name)
{
    for (const Field &field : Fields) {
        if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

// A value as the field stores it: null stays null, numbers given as text are
// read strictly, texts are cut to the field's size.
QVariant fieldValue(const Field &field, const QVariant &value)
{
    // Must come before the conversions, which would turn a missing number into 0.
    if (value.isNull())
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    switch (field.type) {
    case FieldType::Integer:
        return isText ? strictToInt(value.toString()) : value.toInt();
    case FieldType::Float:
        return isText ? strictToFloat(value.toString()) : value.toDouble();
    case FieldType::Date:
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().date();
        if (isText) {
            // Text has to be in ISO form: yyyy-MM-dd is read, while dd/MM/yyyy raises the error.
            const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
            if (!date.isValid())
                throw Error(QStringLiteral("'%1' is not a valid date").arg(value.toString()));
            return date;
        }
        return value.toDate();
    case FieldType::Text:
        // For UN, of size 3, "CAIXA" is stored as "CAI".
        return value.toString().left(field.size);
    }
    return QVariant();
}

} // namespace

const QStringList &PrintRecord::fieldNames()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QStringList names = [] {
        QStringList list;
        for (const Field &field : Fields)
            list << QLatin1String(field.name);
        return list;
    }();
    return names;
}

void PrintRecord::clear()
{
    rows_.clear();
}

void PrintRecord::append(const QVariantMap &fields)
{
    // Filled apart from rows_ and added at the end, so an unknown field or a bad value raises an
    // error and leaves the stored rows as they were.
    QVariantMap record;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const Field *field = findField(it.key());
        if (!field)
            throw Error(QStringLiteral("cdsImpre: Field '%1' not found").arg(it.key()));
        // Stored under the table's spelling, which row() looks up. If the input holds both "TOTAL"
        // and "total", the one later in key order, "total", replaces the other.
        record.insert(QLatin1String(field->name), fieldValue(*field, it.value()));
    }
    rows_.append(record);
}

// Needs 0 <= i < count(). The map sorts its keys by name, so take the field order from
// fieldNames().
QVariantMap PrintRecord::row(int i) const
{
    QVariantMap full;
    const QVariantMap &stored = rows_.at(i);
    for (const Field &field : Fields)
        full.insert(QLatin1String(field.name), stored.value(QLatin1String(field.name)));
    return full;
}

// Builds a new list of completed copies on each call; changing it does not touch the stored rows.
QList<QVariantMap> PrintRecord::rows() const
{
    QList<QVariantMap> all;
    all.reserve(rows_.size());
    for (int i = 0; i < count(); ++i)
        all.append(row(i));
    return all;
}

} // namespace comanda::printing
