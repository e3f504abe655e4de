#include "printing/check/CheckLayout.h"

#include "common/DecimalFormat.h"
#include "printing/driver/LiteralText.h"
#include "printing/run/PlainText.h"

namespace comanda::printing::check {

namespace {

const QString Space = QStringLiteral(" ");

QString run(QChar c, int n)
{
    return QString(n, c);
}

// One space and a run of the width's columns of that character.
QString rule(Width width, QChar c)
{
    return Space + run(c, columns(width));
}

// One space and the text cut to the width.
QString cutLine(Width width, const QString &text)
{
    return Space + text.left(columns(width));
}

// The values as free text: printed exactly as written (LiteralText.h).
Company literal(const Company &c)
{
    return Company{literalText(c.name), literalText(c.taxNumber), literalText(c.phone), literalText(c.cityLine),
                   literalText(c.state)};
}

Dav literal(const Dav &d)
{
    // The payment entries keep the line breaks that join them.
    QStringList payments = d.payments.split(QStringLiteral("\r\n"));
    return Dav{literalText(d.number), literalText(d.table), literalText(d.date), literalText(d.time),
               literalText(d.clientCode), literalText(d.clientName), literalText(d.birthDate),
               literalText(d.taxNumber), literalTexts(payments).join(QStringLiteral("\r\n"))};
}

Item literal(const Item &i)
{
    return Item{literalText(i.code), literalText(i.description), literalText(i.unit), literalText(i.quantity),
                literalText(i.unitPrice), literalText(i.total), literalText(i.detail)};
}

} // namespace

int columns(Width width)
{
    return width == Width::Normal ? 47 : 38;
}

Width headerWidth(const QString &reduzido)
{
    return reduzido == QLatin1String("NAO") ? Width::Normal : Width::Reduced;
}

Width itemWidth(const QString &reduzido)
{
    return reduzido == QLatin1String("SIM") ? Width::Reduced : Width::Normal;
}

QString amount(double value)
{
    return formatAmount(value).rightJustified(10, QLatin1Char('.'));
}

// The company lines hold what fits on the paper, and their closing tags
// always follow: a "<ce>" whose "</ce>" were cut off would pair with a later
// one and swallow the lines between (the city line among them) into one
// centred block.
//
// Normal width: the line is a centred block of the printer's 48 columns in
// which the bold command counts like the characters (ESC/POS: ESC ! n, 3
// bytes), so 45 characters fit: a tax number (18) with a telephone (15) and
// the city line with its postal code print whole. Bold ends after the block
// ("</ce></N>"), so a block that fills its columns never cuts the bold-off
// command in two (half a command would swallow the line feed after it).
constexpr int CentredCompanyText = 45;

QString centredCompanyLine(const QString &text)
{
    return QStringLiteral(" <ce><n>") + text.left(CentredCompanyText) + QStringLiteral("</ce></N>");
}

// Reduced width: one space and 38 characters, as the rules around them.
QString reducedCompanyLine(const QString &text, const QString &close)
{
    return QStringLiteral("</fn><n> ") + text.left(38) + close;
}

QStringList companyBlock(Width width, const Company &values)
{
    const Company company = literal(values);
    const QString city = QStringLiteral("CIDADE: ") + company.cityLine + QStringLiteral("/") + company.state;
    if (width == Width::Normal) {
        return {
            rule(width, QLatin1Char('-')),
            centredCompanyLine(company.name),
            centredCompanyLine(QStringLiteral("CNPJ: ") + company.taxNumber + QStringLiteral(" Tel: ") + company.phone),
            centredCompanyLine(city),
            QStringLiteral(" </fn>") + run(QLatin1Char('-'), 47),
        };
    }
    const QString bold = QStringLiteral("</N>");
    return {
        QStringLiteral("</ae>") + rule(width, QLatin1Char('-')),
        reducedCompanyLine(company.name, bold),
        reducedCompanyLine(QStringLiteral("Tel: ") + company.phone, QString()),
        reducedCompanyLine(city, bold),
        QStringLiteral("</fn>") + rule(width, QLatin1Char('-')),
    };
}

QStringList tableCheckBlock(Width width, const QString &tableNumber)
{
    const QString table = literalText(tableNumber);
    const QString open = QStringLiteral("</fn></ce><e><n> ");
    return {
        open + QStringLiteral("CONFERENCIA DA MESA</e></n>"),
        open + (table.rightJustified(4, QLatin1Char('0')) + QStringLiteral("</e></n>")).left(width == Width::Normal ? 48 : 38),
        rule(width, QLatin1Char('-')),
    };
}

QStringList davBlock(Width width, const Dav &values)
{
    const Dav dav = literal(values);
    const QString number = dav.number.rightJustified(10, QLatin1Char('0'));
    const QString table = dav.table.rightJustified(10, QLatin1Char('0'));
    const QString date = QStringLiteral("Data: ") + dav.date + QStringLiteral(" - ") + dav.time;
    const QString client = QStringLiteral("Cliente: ") + dav.clientCode + QStringLiteral(" - ") + dav.clientName;
    const QString birth = QStringLiteral("Data Nasc.: ") + dav.birthDate;
    const QString taxNumber = QStringLiteral("CPF / CNPJ.: ") + dav.taxNumber;
    const QString payments = QStringLiteral("F. PGTO: ") + dav.payments;
    if (width == Width::Normal) {
        const QString open = QStringLiteral(" </fn></ce><e><n>");
        const QString ae = QStringLiteral("</ae>");
        return {
            rule(width, QLatin1Char('-')),
            QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO COMO RECIBO"),
            QStringLiteral(" E COMO GARANTIA DE DOCUMENTO, NAO COMPROVA PGTO"),
            rule(width, QLatin1Char('-')),
            open + (QStringLiteral("DAV: ") + number + QStringLiteral("</e></N>")).left(45),
            open + (QStringLiteral("MESA: ") + table + QStringLiteral("</e></N>")).left(45),
            QStringLiteral(" </ae>") + run(QLatin1Char('-'), 47),
            cutLine(width, ae + date),
            cutLine(width, ae + client),
            cutLine(width, ae + birth),
            cutLine(width, ae + taxNumber),
            cutLine(width, payments),
        };
    }
    const QString ce = QStringLiteral(" </ce>");
    const QString ae = QStringLiteral(" </ae>");
    const QString blanks = run(QLatin1Char(' '), 16);
    return {
        rule(width, QLatin1Char('-')),
        QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO   "),
        QStringLiteral(" COMO RECIBO, E COMO GARANTIA DE "),
        QStringLiteral(" DOCUMENTO, NAO COMPROVA PGTO"),
        rule(width, QLatin1Char('-')),
        ce + (QStringLiteral("DAV: ") + number + blanks).left(38),
        ce + (QStringLiteral("MESA: ") + table + blanks).left(38),
        ae + run(QLatin1Char('-'), 38),
        ae + date.left(38),
        ae + client.left(38),
        ae + birth.left(38),
        ae + taxNumber.left(38),
        cutLine(width, payments),
    };
}

QStringList headings(Width width, const QString &operatorName)
{
    const bool normal = width == Width::Normal;
    return {
        cutLine(width, QStringLiteral("Operador do Caixa: ") + literalText(operatorName)),
        rule(width, QLatin1Char('=')),
        normal ? QStringLiteral(" ******************** PRODUTOS *****************")
               : QStringLiteral(" *************** PRODUTOS *************"),
        normal ? QStringLiteral(" CODIGO        D E S C R I C A O                ")
               : QStringLiteral(" CODIGO        D E S C R I C A O       "),
        normal ? QStringLiteral("      QUANT.    UN      VALOR UN       TOTAL    ")
               : QStringLiteral("      QUANT. UN     VALOR UN  TOTAL "),
        rule(width, QLatin1Char('-')),
    };
}

QStringList itemLines(Width width, const Item &values)
{
    const Item item = literal(values);
    const bool normal = width == Width::Normal;
    const int w = columns(width);
    const QChar blank = QLatin1Char(' ');
    const QString code = item.code.leftJustified(normal ? 14 : 13, blank).left(13);
    const QString description = item.description.leftJustified(24, blank).left(normal ? 34 : 24);
    const QString unit = item.unit.leftJustified(normal ? 11 : 9, blank).left(9);
    const QString quantity = item.quantity.leftJustified(normal ? 10 : 6, blank);
    const QString unitPrice = item.unitPrice.leftJustified(normal ? 6 : 2, blank);
    const QString total = item.total.rightJustified(normal ? 13 : 10, blank);

    QStringList lines{
        cutLine(width, code + description),
        cutLine(width, QStringLiteral("     ") + quantity + unit + unitPrice + total),
    };
    if (!item.detail.isEmpty()) {
        lines << cutLine(width, item.detail);
        if (item.detail.size() > w)
            lines << Space + item.detail.mid(w, w);
        lines << rule(width, QLatin1Char('-'));
    }
    return lines;
}

QStringList totalsBlock(Width width, const Totals &totals)
{
    const bool normal = width == Width::Normal;
    const auto line = [&](const char *normalLabel, const char *reducedLabel, const QString &value) {
        return cutLine(width, QLatin1String(normal ? normalLabel : reducedLabel) + value);
    };
    QStringList lines{
        rule(width, QLatin1Char('=')),
        line("Total dos Produtos...................", "Total dos Produtos..........", amount(totals.products)),
        line("Total do Acrescimo...................", "Total do Acrescimo..........", amount(totals.surcharge)),
        line("Total do Couvert Artistico...........", "Total do Couvert Artistico..", amount(totals.couvert)),
        line("Total do Desconto....................", "Total do Desconto...........", amount(totals.discount)),
    };
    if (totals.advancePayment)
        lines << line("Pagamento Antecipado.................", "Pagamento Antecipado........", amount(*totals.advancePayment));
    lines << line("Total do DAV.........................", "Total do DAV................", amount(totals.total))
          << line("Numero de Pessoas para Dividir.......", "N. de Pessoas para Dividir..",
                  totals.persons.rightJustified(10, QLatin1Char('.')))
          << line("Total por Pessoa.....................", "Total por Pessoa............", amount(totals.perPerson));
    return lines;
}

QStringList footer(Width width)
{
    const QString dashes = rule(width, QLatin1Char('-'));
    const QString blank = rule(width, QLatin1Char(' '));
    if (width == Width::Normal) {
        return {dashes,
                QStringLiteral(" *** E VEDADA A AUTENTICACAO DESTE DOCUMENTO ***"),
                dashes,
                blank,
                QStringLiteral(" Assinatura:____________________________________"),
                blank,
                blank,
                QStringLiteral(" Observacoes Complementares:                    "),
                blank};
    }
    return {dashes,
            QStringLiteral(" ***   E  VEDADA  A  AUTENTICACAO   ***"),
            QStringLiteral(" ***         DESTE DOCUMENTO        ***"),
            dashes,
            blank,
            QStringLiteral(" Assinatura:___________________________"),
            blank,
            blank,
            QStringLiteral(" Observacoes Complementares:           "),
            blank};
}

QStringList feedLines(Width width, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << rule(width, QLatin1Char(' '));
    return lines;
}

const QStringList &plainTextMarkers()
{
    static const QStringList markers = plainTextTags() + QStringList{QStringLiteral("</N>")};
    return markers;
}

} // namespace comanda::printing::check
