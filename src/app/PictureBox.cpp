/*
 * Draws a pixmap scaled to the whole widget and turns a left click into a signal.
 */
#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace comanda::app {

PictureBox::PictureBox(const QPixmap &picture, QWidget *parent) : QWidget(parent), picture_(picture) {}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), picture_);
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even with the pointer outside it by
    // then, so dragging off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace comanda::app
