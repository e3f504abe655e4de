#include "printing/report/ReportEngine.h"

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
#include <algorithm>
#include <kainjow/mustache.hpp>

namespace comanda::printing {

namespace {

using Data = kainjow::mustache::data;

constexpr double PointsPerMillimetre = 72.0 / 25.4;

// A value as templates see it. Null and the empty text are false, so a
// section such as {{#OBS}}...{{/OBS}} shows only when there is a value.
Data toData(const QVariant &value)
{
    if (value.isNull())
        return Data(false);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Data(value.toBool());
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
    // A false report of the analyzer, which loses the std::unique_ptr in which
    // kainjow::mustache::data keeps a string when that data is moved out of toData().
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    Data data = toData(header);
    Data records(Data::type::list);
    for (const QVariantMap &row : cdsImpre.rows())
        records.push_back(toData(row));
    data.set("cdsImpre", records);
    return data;
}

// A millimetre setting of the template's head, or `fallback`.
double metaMillimetres(const QString &html, const QString &name, double fallback)
{
    const QRegularExpression meta(QStringLiteral("<meta\\s+name\\s*=\\s*\"%1\"\\s+content\\s*=\\s*\"([0-9]+(?:\\.[0-9]+)?)\"")
                                      .arg(QRegularExpression::escape(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(html);
    return match.hasMatch() ? match.captured(1).toDouble() : fallback;
}

// The page a template asks for, in millimetres; a height of 0 makes the
// page as long as the text.
struct PageGeometry {
    double width = 210;
    double height = 297;
    double margin = 10;

    double textWidth() const { return width - 2 * margin; }
};

PageGeometry pageGeometry(const QString &html)
{
    PageGeometry geometry;
    geometry.margin = metaMillimetres(html, QStringLiteral("page-margin"), geometry.margin);
    const double width = metaMillimetres(html, QStringLiteral("page-width"), 0);
    const double height = metaMillimetres(html, QStringLiteral("page-height"), 0);
    if (width > 0)
        geometry.width = width;
    if (height > 0)
        geometry.height = height;
    else if (width > 0)
        geometry.height = 0;
    return geometry;
}

// Paints the laid-out document page by page inside the writer's margins:
// each page shows its own slice of the text and nothing else (no page
// numbers). A document without a page height is one page.
void paintPages(QTextDocument &document, QPdfWriter &writer)
{
    QPainter painter(&writer);
    const double pageHeight = document.pageSize().height() > 0 ? document.pageSize().height() : document.size().height();
    for (int page = 0; page < std::max(1, document.pageCount()); ++page) {
        if (page > 0)
            writer.newPage();
        const QRectF slice(0, page * pageHeight, document.textWidth(), pageHeight);
        painter.save();
        painter.translate(0, -slice.top());
        document.drawContents(&painter, slice);
        painter.restore();
    }
}

} // namespace

ReportTemplate ReportTemplate::load(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Modelo de relatório não encontrado: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Modelo de relatório %1 não pôde ser lido: %2").arg(path, file.errorString()));
    return ReportTemplate(path, QString::fromUtf8(file.readAll()));
}

ReportTemplate::ReportTemplate(const QString &name, const QString &text) : name_(name), text_(text)
{
    if (text_.trimmed().isEmpty())
        throw Error(QStringLiteral("Modelo de relatório %1 inválido: modelo vazio").arg(name_));
    const kainjow::mustache::mustache parsed(text_.toStdString());
    if (!parsed.is_valid())
        throw Error(
            QStringLiteral("Modelo de relatório %1 inválido: %2").arg(name_, QString::fromStdString(parsed.error_message())));
}

QString ReportTemplate::fill(const PrintRecord &cdsImpre, const QVariantMap &header) const
{
    kainjow::mustache::mustache parsed(text_.toStdString());
    const std::string html = parsed.render(reportData(cdsImpre, header));
    if (!parsed.is_valid())
        throw Error(
            QStringLiteral("Modelo de relatório %1 inválido: %2").arg(name_, QString::fromStdString(parsed.error_message())));
    return QString::fromStdString(html);
}

QByteArray ReportTemplate::renderPdf(const PrintRecord &cdsImpre, const QVariantMap &header) const
{
    const QString html = fill(cdsImpre, header);
    const PageGeometry geometry = pageGeometry(html);

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Comanda Server"));
    writer.setTitle(QFileInfo(name_).completeBaseName());
    writer.setResolution(300);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    document.setDocumentMargin(0); // the page's margins are the only ones
    document.setHtml(html);
    const double dotsPerMillimetre = writer.resolution() / 25.4;
    document.setTextWidth(geometry.textWidth() * dotsPerMillimetre);

    // Without a height, one page as long as the text: the paper of a
    // receipt printer.
    const double height =
        geometry.height > 0 ? geometry.height : document.size().height() / dotsPerMillimetre + 2 * geometry.margin;
    const QPageSize page(QSizeF(geometry.width, height), QPageSize::Millimeter);
    const QMarginsF margins = QMarginsF(geometry.margin, geometry.margin, geometry.margin, geometry.margin) * PointsPerMillimetre;
    writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, margins, QPageLayout::Point));
    if (geometry.height > 0)
        document.setPageSize(QSizeF(document.textWidth(), (height - 2 * geometry.margin) * dotsPerMillimetre));
    paintPages(document, writer);
    buffer.close();
    return pdf;
}

} // namespace comanda::printing
