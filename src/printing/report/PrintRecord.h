#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace comanda::printing {

// The print record `cdsImpre`: an in-memory table with one record per
// printed item, the data a report template shows. Its fields, in order:
//   NPV integer, VENDEDOR text(70), DATA date, HORA text(20), CLIENTE text(120),
//   ENDERECO text(100), TELEFONE text(18), BAIRRO text(70), OBS text(150),
//   CODIGO text(20), QTDE float, UN text(3), NCM text(8), DESCRICAO text(450),
//   VALOR float, ACRESCIMO float, DESCONTO float, TOTAL float, VIPI float,
//   VICMS float, TELEFONE2 text(120), IDTRANSP integer, TRANSPORTADOR text(150),
//   VOLUMES integer, PESO float, FRETE text(50), CIDADE text(120),
//   ORIGINAL text(30), CNPJ text(20), IE text(25), MARCA text(70),
//   LOCALIZACAO text(70), PGTO text(200), AUTORIZADO text(100), PESOUN float.
// A text longer than its field is cut to the field's size; a field nobody
// sets is null.
class PrintRecord {
public:
    // The field names in order.
    static const QStringList &fieldNames();

    // Empties the record (open or clear).
    void clear();
    // Appends a record with the given fields (names as above, any letter
    // case); raises comanda::Error for a field the record does not have.
    void append(const QVariantMap &fields);

    int count() const { return static_cast<int>(rows_.size()); }
    // Every field of record i, null where unset.
    QVariantMap row(int i) const;
    QList<QVariantMap> rows() const;

private:
    QList<QVariantMap> rows_;
};

} // namespace comanda::printing
