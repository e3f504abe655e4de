/*
 * Turns a mustache template and its data into HTML or a PDF held in memory. The constructor parses
 * the text once, so a malformed template is refused before anyone can fill it. fill() converts the
 * header and rows to mustache data and renders them; renderPdf() lays out that HTML with
 * QTextDocument and writes it through QPdfWriter. Page settings are read from the filled HTML, so
 * the data can influence them.
 */
#include "printing/ReportEngine.h"

#include "common/DecimalFormat.h"
#include "common/Error.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <kainjow/mustache.hpp>

namespace comanda::printing {

namespace {

using Data = kainjow::mustache::data;

constexpr double PointsPerMillimetre = 72.0 / 25.4;

// A value as templates see it. Null and the empty text are false, so a
// section such as {{#OBS}}...{{/OBS}} shows only when there is a value.
Data toData(const QVariant &value)
{
    // A typed null still reports its type, so this test must precede the switch; otherwise a null
    // double would be formatted as a zero amount.
    if (value.isNull())
        return Data(false);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Data(value.toBool());
    // The result is text, so a zero amount still counts as true in a section; an integer 0 becomes
    // "0" below and does too.
    case QMetaType::Double:
    case QMetaType::Float:
        return Data(formatAmount(value.toDouble()).toStdString());
    case QMetaType::QDate:
        return Data(value.toDate().toString(QStringLiteral("dd/MM/yyyy")).toStdString());
    case QMetaType::QDateTime:
        return Data(value.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toStdString());
    case QMetaType::QVariantMap: {
        Data object(Data::type::object);
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.set(it.key().toStdString(), toData(it.value()));
        return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Data list(Data::type::list);
        // toList() also converts a string list, so its empty entries become false like other empty
        // texts.
        for (const QVariant &item : value.toList())
            list.push_back(toData(item));
        return list;
    }
    default: {
        const QString text = value.toString();
        return text.isEmpty() ? Data(false) : Data(text.toStdString());
    }
    }
}

Data reportData(const PrintRecord &cdsImpre, const QVariantMap &header)
{
    Data data = toData(header);
    Data records(Data::type::list);
    for (const QVariantMap &row : cdsImpre.rows())
        records.push_back(toData(row));
    // Header entries sit at the top level beside the rows. Setting the rows last means they
    // replace a header entry called cdsImpre.
    data.set("cdsImpre", records);
    return data;
}

// A millimetre setting of the template's head, or `fallback`.
double metaMillimetres(const QString &html, const QString &name, double fallback)
{
    // The pattern needs name before content, double quotes and a plain unsigned number: "72.5" is
    // read as 72.5, while "80mm" does not match and gives the fallback.
    const QRegularExpression meta(QStringLiteral("<meta\\s+name\\s*=\\s*\"%1\"\\s+content\\s*=\\s*\"([0-9]+(?:\\.[0-9]+)?)\"")
                                      .arg(QRegularExpression::escape(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(html);
    return match.hasMatch() ? match.captured(1).toDouble() : fallback;
}

} // namespace

ReportTemplate ReportTemplate::load(const QString &path)
{
    QFile file(path);
    // Testing for a regular file first reports a missing path or a directory as not found,
    // separate from a read failure.
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Modelo de relatório não encontrado: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Modelo de relatório %1 não pôde ser lido: %2").arg(path, file.errorString()));
    return ReportTemplate(path, QString::fromUtf8(file.readAll()));
}

ReportTemplate::ReportTemplate(const QString &name, const QString &text)
    : name_(name), text_(text)
{
    const kainjow::mustache::mustache parsed(text_.toStdString());
    if (!parsed.is_valid())
        throw Error(QStringLiteral("Modelo de relatório %1 inválido: %2").arg(name_, QString::fromStdString(parsed.error_message())));
}

QString ReportTemplate::fill(const PrintRecord &cdsImpre, const QVariantMap &header) const
{
    // Parsing anew for each call keeps a rendering error, checked below, from staying with the
    // template.
    kainjow::mustache::mustache parsed(text_.toStdString());
    const std::string html = parsed.render(reportData(cdsImpre, header));
    if (!parsed.is_valid())
        throw Error(QStringLiteral("Modelo de relatório %1 inválido: %2").arg(name_, QString::fromStdString(parsed.error_message())));
    return QString::fromStdString(html);
}

QByteArray ReportTemplate::renderPdf(const PrintRecord &cdsImpre, const QVariantMap &header) const
{
    const QString html = fill(cdsImpre, header);
    const double margin = metaMillimetres(html, QStringLiteral("page-margin"), 10);
    const double width = metaMillimetres(html, QStringLiteral("page-width"), 210);
    // Fallbacks of 0 reveal which settings are absent. A width of 80 without a height gives a
    // continuous page; neither setting gives 210 by 297 in separate pages.
    const bool continuous = metaMillimetres(html, QStringLiteral("page-height"), 0) <= 0
        && metaMillimetres(html, QStringLiteral("page-width"), 0) > 0;
    const double height = metaMillimetres(html, QStringLiteral("page-height"), 297);

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Comanda Server"));
    writer.setTitle(QFileInfo(name_).completeBaseName());
    writer.setResolution(300);

    QTextDocument document;
    // The layout must measure with the writer's resolution, or the height computed below would not
    // match what is drawn.
    document.documentLayout()->setPaintDevice(&writer);
    document.setHtml(html);
    const double dotsPerMillimetre = writer.resolution() / 25.4;
    // At 300 dots per inch a millimetre is about 11.8 dots, so width 80 with margin 10 leaves 60
    // mm, about 709 dots.
    const double textWidth = (width - 2 * margin) * dotsPerMillimetre;

    if (continuous) {
        // One page as long as the text: the paper of a receipt printer.
        document.setTextWidth(textWidth);
        // Dots go back to millimetres for the page size: a text 1181 dots high is about 100 mm,
        // and margins of 10 make the page 120 mm long.
        const double textHeight = document.size().height() / dotsPerMillimetre;
        const QPageSize page(QSizeF(width, textHeight + 2 * margin), QPageSize::Millimeter);
        writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin) * PointsPerMillimetre,
                                         QPageLayout::Point));
        // The page layout has to be set before painting begins. The painter's scope ends with this
        // block, which finishes the PDF before the buffer is closed.
        QPainter painter(&writer);
        document.drawContents(&painter);
    } else {
        const QPageSize page(QSizeF(width, height), QPageSize::Millimeter);
        writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin) * PointsPerMillimetre,
                                         QPageLayout::Point));
        // No text width is set on this path, because print() breaks the text into pages from the
        // writer's layout.
        document.print(&writer);
    }
    buffer.close();
    return pdf;
}

} // namespace comanda::printing
