#include "printing/check/CheckLayout.h"

#include "common/DecimalFormat.h"
#include "printing/driver/LiteralText.h"
#include "printing/driver/TextFallbacks.h"
#include "printing/driver/TextWrap.h"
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

// One space before each line of a label and its value wrapped to the width,
// the value's further lines under its first column; `open` (tags) after
// the space.
QStringList labelLines(Width width, const QString &label, const QString &value, const QString &open = {})
{
    return enclosed(wrapAfter(label, value, columns(width)), Space + open);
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
    return Dav{literalText(d.number),    literalText(d.table),      literalText(d.date),
               literalText(d.time),      literalText(d.clientCode), literalText(d.clientName),
               literalText(d.birthDate), literalText(d.taxNumber),  literalTexts(payments).join(QStringLiteral("\r\n"))};
}

Item literal(const Item &i)
{
    return Item{literalText(i.code),      literalText(i.description), literalText(i.unit),  literalText(i.quantity),
                literalText(i.unitPrice), literalText(i.total),       literalText(i.detail)};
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

QStringList centredCompanyLines(const QString &text)
{
    return enclosed(wrapText(text, CentredCompanyText), QStringLiteral(" <ce><n>"), QStringLiteral("</ce></N>"));
}

// Reduced width: one space and 38 characters, as the rules around them.
QStringList reducedCompanyLines(const QString &text, const QString &close)
{
    return enclosed(wrapText(text, 38), QStringLiteral("</fn><n> "), close);
}

QStringList companyBlock(Width width, const Company &values)
{
    const Company company = literal(values);
    const QString city = QStringLiteral("CIDADE: ") + company.cityLine + QStringLiteral("/") + company.state;
    if (width == Width::Normal) {
        return QStringList{rule(width, QLatin1Char('-'))} + centredCompanyLines(company.name)
            + centredCompanyLines(QStringLiteral("CNPJ: ") + company.taxNumber + QStringLiteral(" Tel: ") + company.phone)
            + centredCompanyLines(city) + QStringList{QStringLiteral(" </fn>") + run(QLatin1Char('-'), 47)};
    }
    const QString bold = QStringLiteral("</N>");
    return QStringList{QStringLiteral("</ae>") + rule(width, QLatin1Char('-'))} + reducedCompanyLines(company.name, bold)
        + reducedCompanyLines(QStringLiteral("Tel: ") + company.phone, QString()) + reducedCompanyLines(city, bold)
        + QStringList{QStringLiteral("</fn>") + rule(width, QLatin1Char('-'))};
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

// The payments after "F. PGTO: ": as one line (the CR LF between entries
// breaks it on paper) when they fit, else every entry wrapped on lines of its
// own under the first one.
QStringList paymentLines(Width width, const QString &payments)
{
    const QString label = QStringLiteral("F. PGTO: ");
    if (printedLength(label + payments) <= columns(width))
        return {Space + label + payments};
    QStringList lines;
    for (const QString &entry : payments.split(QStringLiteral("\r\n")))
        lines << labelLines(width, lines.isEmpty() ? label : QString(label.size(), QLatin1Char(' ')), entry);
    return lines;
}

QStringList davBlock(Width width, const Dav &values)
{
    const Dav dav = literal(values);
    const QString number = dav.number.rightJustified(10, QLatin1Char('0'));
    const QString table = dav.table.rightJustified(10, QLatin1Char('0'));
    const QString date = dav.date + QStringLiteral(" - ") + dav.time;
    const QString client = dav.clientCode + QStringLiteral(" - ") + dav.clientName;
    const QString ae = QStringLiteral("</ae>");
    QStringList lines;
    if (width == Width::Normal) {
        const QString open = QStringLiteral(" </fn></ce><e><n>");
        lines << rule(width, QLatin1Char('-')) << QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO COMO RECIBO")
              << QStringLiteral(" E COMO GARANTIA DE DOCUMENTO, NAO COMPROVA PGTO") << rule(width, QLatin1Char('-'))
              << open + (QStringLiteral("DAV: ") + number + QStringLiteral("</e></N>")).left(45)
              << open + (QStringLiteral("MESA: ") + table + QStringLiteral("</e></N>")).left(45)
              << QStringLiteral(" </ae>") + run(QLatin1Char('-'), 47);
    } else {
        const QString ce = QStringLiteral(" </ce>");
        const QString blanks = run(QLatin1Char(' '), 16);
        lines << rule(width, QLatin1Char('-')) << QStringLiteral(" NAO E DOCUMENTO FISCAL,NAO E VALIDO   ")
              << QStringLiteral(" COMO RECIBO, E COMO GARANTIA DE ") << QStringLiteral(" DOCUMENTO, NAO COMPROVA PGTO")
              << rule(width, QLatin1Char('-')) << ce + (QStringLiteral("DAV: ") + number + blanks).left(38)
              << ce + (QStringLiteral("MESA: ") + table + blanks).left(38)
              << QStringLiteral(" </ae>") + run(QLatin1Char('-'), 38);
    }
    lines << labelLines(width, QStringLiteral("Data: "), date, ae) << labelLines(width, QStringLiteral("Cliente: "), client, ae)
          << labelLines(width, QStringLiteral("Data Nasc.: "), dav.birthDate, ae)
          << labelLines(width, QStringLiteral("CPF / CNPJ.: "), dav.taxNumber, ae) << paymentLines(width, dav.payments);
    return lines;
}

QStringList headings(Width width, const QString &operatorName)
{
    const bool normal = width == Width::Normal;
    QStringList lines = labelLines(width, QStringLiteral("Operador do Caixa: "), literalText(operatorName));
    lines << rule(width, QLatin1Char('='))
          << (normal ? QStringLiteral(" ******************** PRODUTOS *****************")
                     : QStringLiteral(" *************** PRODUTOS *************"))
          << (normal ? QStringLiteral(" CODIGO        D E S C R I C A O                ")
                     : QStringLiteral(" CODIGO        D E S C R I C A O       "))
          << (normal ? QStringLiteral("      QUANT.    UN      VALOR UN       TOTAL    ")
                     : QStringLiteral("      QUANT. UN     VALOR UN  TOTAL "))
          << rule(width, QLatin1Char('-'));
    return lines;
}

// The code and the description: as always when the description fits its
// column (34 characters in the normal width, 24 in the reduced one), else
// the description wrapped under its first column.
QStringList descriptionLines(Width width, const QString &code, const QString &description)
{
    const bool normal = width == Width::Normal;
    if (printedLength(description) <= (normal ? 34 : 24))
        return {cutLine(width, code + description.leftJustified(24, QLatin1Char(' ')).left(normal ? 34 : 24))};
    return labelLines(width, code, description);
}

QStringList itemLines(Width width, const Item &values)
{
    const Item item = literal(values);
    const bool normal = width == Width::Normal;
    const QChar blank = QLatin1Char(' ');
    const QString code = item.code.leftJustified(normal ? 14 : 13, blank).left(13);
    const QString unit = item.unit.leftJustified(normal ? 11 : 9, blank).left(9);
    const QString quantity = item.quantity.leftJustified(normal ? 10 : 6, blank);
    const QString unitPrice = item.unitPrice.leftJustified(normal ? 6 : 2, blank);
    const QString total = item.total.rightJustified(normal ? 13 : 10, blank);

    QStringList lines = descriptionLines(width, code, item.description);
    lines << cutLine(width, QStringLiteral("     ") + quantity + unit + unitPrice + total);
    if (!item.detail.isEmpty())
        lines << enclosed(wrapText(item.detail, columns(width)), Space) << rule(width, QLatin1Char('-'));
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
        return {dashes, QStringLiteral(" *** E VEDADA A AUTENTICACAO DESTE DOCUMENTO ***"), dashes,
                blank,  QStringLiteral(" Assinatura:____________________________________"), blank,
                blank,  QStringLiteral(" Observacoes Complementares:                    "), blank};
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
