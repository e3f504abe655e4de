/*
 * Paints the window's pictures with QPainter on transparent pixmaps at fixed pixel sizes. The
 * tablet picture is the base: it serves as the normal icon, and the warning picture paints a sign
 * over a newly drawn one. Shapes are layered from back to front, so the order of the drawing calls
 * decides what stays visible.
 */
#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace comanda::app {

namespace {

QPixmap transparentPixmap(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The charts on the tablet's screen: bars on the left, a rising line across
// them, a pie on the right.
void drawCharts(QPainter &p, const QRectF &screen)
{
    const qreal base = screen.bottom() - 6;
    const qreal barWidth = 7;
    const QColor barColours[] = {QColor(0xf5, 0xa6, 0x23), QColor(0x1f, 0x9e, 0x9a), QColor(0x3b, 0x7d, 0xd8),
                                 QColor(0xf5, 0xa6, 0x23)};
    const qreal barHeights[] = {14, 24, 19, 31};
    for (int i = 0; i < 4; ++i) {
        // Bars are 7 wide with gaps of 3, so they start 6, 16, 26 and 36 from the left and the
        // last ends at 43, within the axis line that runs to 48.
        const qreal x = screen.left() + 6 + i * (barWidth + 3);
        p.fillRect(QRectF(x, base - barHeights[i], barWidth, barHeights[i]), barColours[i]);
    }
    p.setPen(QPen(QColor(0x99, 0xa3, 0xa9), 1));
    p.drawLine(QPointF(screen.left() + 4, base + 0.5), QPointF(screen.left() + 48, base + 0.5));

    QPainterPath line;
    // The points sit above the four bars: heights 20, 27, 23 and 38 over bars of 14, 24, 19 and
    // 31. Changing a bar means moving its point too.
    line.moveTo(screen.left() + 8, base - 20);
    line.lineTo(screen.left() + 18, base - 27);
    line.lineTo(screen.left() + 29, base - 23);
    line.lineTo(screen.left() + 42, base - 38);
    p.setPen(QPen(QColor(0xe0, 0x3c, 0x31), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);

    const QRectF pie(screen.right() - 26, screen.top() + 7, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3b, 0x7d, 0xd8));
    // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. The slices
    // close the circle: 90 to 310, 310 to 400 (which is 40), and 40 to 90.
    p.drawPie(pie, 90 * 16, 220 * 16);
    p.setBrush(QColor(0xf5, 0xa6, 0x23));
    p.drawPie(pie, 310 * 16, 90 * 16);
    p.setBrush(QColor(0xe0, 0x3c, 0x31));
    p.drawPie(pie, 40 * 16, 50 * 16);

    p.setBrush(QColor(0xc5, 0xcd, 0xd2));
    // Three legend lines under the pie, 20, 15 and 10 wide and 6 apart.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(screen.right() - 26, screen.top() + 33 + i * 6, 20 - i * 5, 3), 1.5, 1.5);
}

} // namespace

QPixmap tabletPicture()
{
    QPixmap pixmap = transparentPixmap(128);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x9e, 0x9a));
    p.drawEllipse(QRectF(2, 2, 124, 124));

    const QRectF body(22, 34, 84, 60);
    // A translucent shadow, painted first so that the body covers all but a strip on its right and
    // lower sides.
    p.setBrush(QColor(0x15, 0x2a, 0x35, 70));
    p.drawRoundedRect(body.translated(3, 4), 8, 8);
    p.setBrush(QColor(0x26, 0x34, 0x3c));
    p.drawRoundedRect(body, 8, 8);
    // The right margin is 11 against 7 on the left, which leaves room for the round button. The
    // screen comes out 66 x 48, and the offsets in drawCharts() are chosen for that size.
    const QRectF screen = body.adjusted(7, 6, -11, -6);
    p.setBrush(QColor(0xf4, 0xf7, 0xf8));
    p.drawRect(screen);
    p.setBrush(QColor(0x5a, 0x68, 0x70));
    p.drawEllipse(QPointF(body.right() - 5.5, body.center().y()), 2.2, 2.2);

    drawCharts(p, screen);
    return pixmap;
}

QPixmap closePicture()
{
    QPixmap pixmap = transparentPixmap(48);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 48, 48), QColor(0xd9, 0x25, 0x1d));
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(15, 15), QPointF(33, 33));
    p.drawLine(QPointF(33, 15), QPointF(15, 33));
    return pixmap;
}

QIcon applicationIcon()
{
    return QIcon(tabletPicture());
}

QPixmap warningPicture()
{
    QPixmap pixmap = tabletPicture();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor edge(0x26, 0x34, 0x3c);
    QPainterPath triangle;
    // The tip is at x = 92, halfway between the base corners at 58 and 126; the bar and dot of the
    // exclamation mark are centred on the same 92.
    triangle.moveTo(92, 50);
    triangle.lineTo(126, 118);
    triangle.lineTo(58, 118);
    triangle.closeSubpath();
    p.setPen(QPen(edge, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor::fromRgb(WarningSignColour));
    p.drawPath(triangle);

    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawRoundedRect(QRectF(88, 70, 8, 28), 3, 3);
    p.drawEllipse(QPointF(92, 107), 4.5, 4.5);
    return pixmap;
}

QIcon applicationWarningIcon()
{
    return QIcon(warningPicture());
}

} // namespace comanda::app
