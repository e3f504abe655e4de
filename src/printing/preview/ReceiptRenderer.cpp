/*
 * Turns the rows of a Receipt into an image in two passes. The first adds up row heights until the
 * picture would pass its limit, which fixes the image size. The second walks the same rows from
 * the top margin and hands each to the painter for its kind. Both passes take heights from
 * heightOf(), so a change in what a row occupies belongs there. The painters share one QPainter
 * and set the pen and font they need, so state one of them leaves behind, such as a brush, reaches
 * the next.
 */
#include "printing/preview/ReceiptRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace comanda::printing::preview {

namespace {

// The pitches are the glyph height plus a gap of 6 dots: 24 + 6 = 30 for a normal row, 2 × 24 + 6
// = 54 for a double-height one.
constexpr int GlyphHeight = 24;
constexpr int RowPitch = 30;
constexpr int DoubleRowPitch = 54;
constexpr int CutRowHeight = 28;
constexpr int DrawerRowHeight = 24;
constexpr int NoteHeight = 30;

const QColor Ink(20, 20, 20);
const QColor MarkInk(120, 120, 120);
const QColor PlaceholderInk(200, 0, 0);
const QColor PlaceholderFill(255, 220, 220);

// The receipt font: a monospace face scaled to each character's cell.
class Typeface {
public:
    Typeface() : regular_(make(false)), bold_(make(true)), regularMetrics_(regular_), boldMetrics_(bold_) {}

    const QFont &font(bool bold) const { return bold ? bold_ : regular_; }
    const QFontMetricsF &metrics(bool bold) const { return bold ? boldMetrics_ : regularMetrics_; }

private:
    static QFont make(bool bold)
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        font.setPixelSize(20); // ascent and descent within the 24 dots of a cell
        font.setBold(bold);
        return font;
    }

    // The fonts are declared before the metrics because members are initialised in declaration
    // order and the metrics are built from the fonts.
    QFont regular_, bold_;
    QFontMetricsF regularMetrics_, boldMetrics_;
};

// Sizes are in pixels, not points, so labels keep their size whatever resolution the image
// reports.
QFont labelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// One double-height character makes the whole row tall. A row without cells counts as normal, so a
// blank line still takes 30 dots.
bool hasDoubleHeight(const ReceiptRow &row)
{
    return std::any_of(row.cells.begin(), row.cells.end(), [](const ReceiptCell &c) { return c.font.doubleHeight; });
}

int heightOf(const ReceiptRow &row)
{
    switch (row.kind) {
    case ReceiptRow::Kind::Text:
        return hasDoubleHeight(row) ? DoubleRowPitch : RowPitch;
    case ReceiptRow::Kind::FullCut:
    case ReceiptRow::Kind::PartialCut:
        return CutRowHeight;
    case ReceiptRow::Kind::Drawer:
        return DrawerRowHeight;
    }
    return RowPitch;
}

void paintPlaceholder(QPainter &painter, const QRectF &box, unsigned char byte)
{
    painter.setPen(QPen(PlaceholderInk, 1));
    painter.setBrush(PlaceholderFill);
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(labelFont(10, true));
    // Padded to two digits, so both halves of the box get one: 0x07 gives "07", and 0x1B gives "1"
    // above "B".
    const QString hex = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    // The two digits one above the other, so that they fit the narrowest cell.
    const QRectF upper(box.left(), box.top() + 1, box.width(), box.height() / 2 - 1);
    painter.drawText(upper, Qt::AlignCenter, hex.left(1));
    painter.drawText(upper.translated(0, box.height() / 2 - 1), Qt::AlignCenter, hex.right(1));
    // Without this reset the fill would carry over to later shapes, such as the drawer mark's
    // rectangle.
    painter.setBrush(Qt::NoBrush);
}

void paintText(QPainter &painter, const Typeface &typeface, const ReceiptRow &row, int top)
{
    const bool tall = hasDoubleHeight(row);
    const double width = row.width();
    double x = ReceiptMargin;
    // Ten normal characters are 120 dots wide: centred they start at 24 + (576 - 120) / 2 = 252,
    // right-aligned at 24 + 456 = 480.
    if (row.alignment == Alignment::Center)
        x += (Receipt::PaperDots - width) / 2;
    else if (row.alignment == Alignment::Right)
        x += Receipt::PaperDots - width;
    // Characters of both heights stand on one baseline.
    const double baseline = top + typeface.metrics(false).ascent() * (tall ? 2 : 1);
    // Cell boxes are measured up from this edge, so in a tall row a normal cell fills the lower 24
    // of the 48 dots.
    const double bottom = top + GlyphHeight * (tall ? 2 : 1);
    for (const ReceiptCell &cell : row.cells) {
        const double cellHeight = GlyphHeight * (cell.font.doubleHeight ? 2 : 1);
        if (cell.font.inverted)
            painter.fillRect(QRectF(x, bottom - cellHeight, cell.width, cellHeight), Ink);
        if (cell.unknownByte) {
            paintPlaceholder(painter, QRectF(x, bottom - cellHeight, cell.width, cellHeight), *cell.unknownByte);
        } else if (cell.character != QLatin1Char(' ')) {
            const QFontMetricsF &metrics = typeface.metrics(cell.font.bold);
            // The move and the scaling apply to one character; without the restore they would add
            // up from cell to cell.
            painter.save();
            painter.setPen(cell.font.inverted ? Qt::white : Ink);
            painter.setFont(typeface.font(cell.font.bold));
            painter.translate(x, baseline);
            // The advance of "M" stands for the whole monospace face. If it were 12 pixels, an
            // expanded cell of 24 dots would be drawn at twice the width.
            painter.scale(cell.width / metrics.horizontalAdvance(QLatin1Char('M')), cell.font.doubleHeight ? 2 : 1);
            painter.drawText(QPointF(0, 0), QString(cell.character));
            painter.restore();
        }
        // Outside the glyph branch, so spaces are underlined too and the line runs unbroken
        // between words.
        if (cell.font.underline)
            painter.fillRect(QRectF(x, baseline + 3 * (cell.font.doubleHeight ? 2 : 1), cell.width, 2), Ink);
        x += cell.width;
    }
}

void paintCut(QPainter &painter, int imageWidth, const ReceiptRow &row, int top)
{
    const bool partial = row.kind == ReceiptRow::Kind::PartialCut;
    const double y = top + CutRowHeight / 2.0;
    QPen pen(MarkInk, 2, Qt::DashLine);
    painter.setPen(pen);
    // In the image of 576 + 2 × 24 = 624 pixels the middle is 312, so the line stops at 288 and
    // resumes at 336.
    if (partial) {
        // The bridge the partial cut leaves in the middle.
        painter.drawLine(QPointF(0, y), QPointF(imageWidth / 2.0 - 24, y));
        painter.drawLine(QPointF(imageWidth / 2.0 + 24, y), QPointF(imageWidth, y));
    } else {
        painter.drawLine(QPointF(0, y), QPointF(imageWidth, y));
    }
    const QString label = partial ? QStringLiteral("corte parcial") : QStringLiteral("corte");
    painter.setFont(labelFont(11));
    const QRectF box(imageWidth - ReceiptMargin - 100, top, 100, CutRowHeight);
    // Measured with the label's font, which must therefore be set first. The white patch covers
    // just the text and a little around it, so the dashes do not run through the words.
    const QRectF used = painter.boundingRect(box, Qt::AlignRight | Qt::AlignVCenter, label).adjusted(-4, 0, 2, 0);
    painter.fillRect(used, Qt::white);
    painter.setPen(MarkInk);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label);
}

void paintDrawer(QPainter &painter, const ReceiptRow &row, int top)
{
    painter.setPen(QPen(MarkInk, 1.5));
    // The mark is 12 high with 6 dots above and below, which centres it in the 24 of its row.
    const QRectF drawer(ReceiptMargin, top + 6, 18, 12);
    painter.drawRect(drawer);
    painter.drawLine(QPointF(drawer.left() + 6, drawer.center().y()), QPointF(drawer.right() - 6, drawer.center().y()));
    painter.setFont(labelFont(11));
    painter.drawText(QRectF(drawer.right() + 6, top, 200, DrawerRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("gaveta %1").arg(row.drawer));
}

} // namespace

QImage paintReceipt(const Receipt &receipt)
{
    // The rows that fit, and how tall they make the picture.
    int height = ReceiptMargin;
    size_t shown = 0;
    for (; shown < receipt.rows.size(); ++shown) {
        const int next = height + heightOf(receipt.rows[shown]);
        // Room for the note and the bottom margin is kept free before it is known whether a note
        // is needed, so adding them later cannot pass the limit. With normal text rows alone, 997
        // fit: 24 + 997 × 30 + 30 + 24 = 29988. The loop stops at the first row that does not fit,
        // so the rows shown are an unbroken run from the start.
        if (next + NoteHeight + ReceiptMargin > ReceiptMaxHeight)
            break;
        height = next;
    }
    // Cuts and drawer marks count here as well as text rows.
    const size_t leftOut = receipt.rows.size() - shown;
    if (leftOut > 0)
        height += NoteHeight;
    height += ReceiptMargin;

    const int width = Receipt::PaperDots + 2 * ReceiptMargin;
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the paper has to be filled before anything is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(210, 210, 210));
    painter.drawRect(0, 0, width - 1, height - 1);

    const Typeface typeface;
    int top = ReceiptMargin;
    for (size_t i = 0; i < shown; ++i) {
        const ReceiptRow &row = receipt.rows[i];
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            paintText(painter, typeface, row, top);
            break;
        case ReceiptRow::Kind::FullCut:
        case ReceiptRow::Kind::PartialCut:
            paintCut(painter, width, row, top);
            break;
        case ReceiptRow::Kind::Drawer:
            paintDrawer(painter, row, top);
            break;
        }
        // Must advance by the same height the first pass counted, or rows would drift away from
        // the space reserved for them.
        top += heightOf(row);
    }
    if (leftOut > 0) {
        painter.setPen(MarkInk);
        painter.setFont(labelFont(12, true));
        painter.drawText(QRectF(ReceiptMargin, top, Receipt::PaperDots, NoteHeight), Qt::AlignCenter,
                         QStringLiteral("… mais %1 linhas não mostradas").arg(leftOut));
    }
    // Ends painting before the image is returned, so no painter is still active on it.
    painter.end();
    return image;
}

} // namespace comanda::printing::preview
