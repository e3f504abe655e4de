#pragma once

#include <QPixmap>
#include <QWidget>

namespace comanda::app {

// A picture on a window, stretched to the widget's frame. Emits clicked()
// when the left mouse button is pressed and released on it.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QPixmap &picture, QWidget *parent = nullptr);

    const QPixmap &picture() const { return picture_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap picture_;
};

} // namespace comanda::app
