#include "NotificationIcon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace comanda::app {

namespace {

// The small window offering the menu's commands. Closing it from the title
// bar is refused: it is the only way left to reach the server's window.
class StandInWindow : public QWidget {
public:
    // Its picture, the icon's own or its warning variant.
    void setPicture(const QIcon &icon) { picture_->setPixmap(icon.pixmap(24, 24)); }

    StandInWindow(const QIcon &icon, const QString &title, const QMenu &menu)
        : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    {
        setWindowTitle(title);
        setWindowIcon(icon);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(4);
        // Which program this is, for desktops that draw no title bar.
        auto *header = new QHBoxLayout;
        picture_ = new QLabel(this);
        setPicture(icon);
        header->addWidget(picture_);
        header->addWidget(new QLabel(title, this), 1);
        layout->addLayout(header);
        for (QAction *action : menu.actions()) {
            if (action->isSeparator())
                continue;
            auto *button = new QToolButton(this);
            button->setDefaultAction(action);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            layout->addWidget(button);
        }
        adjustSize();
        setFixedSize(sizeHint());
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The lower right corner of the screen, clear of its edges.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() - width() - 16, area.bottom() - height() - 48);
        }
        QWidget::showEvent(event);
    }

    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    QLabel *picture_ = nullptr;
};

} // namespace

NotificationIcon::NotificationIcon(const QIcon &icon, const QIcon &warningIcon, const QString &toolTip, QMenu *menu,
                                   QObject *parent)
    : QObject(parent), icon_(icon), warningIcon_(warningIcon), toolTip_(toolTip)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = new QSystemTrayIcon(icon, this);
        trayIcon_->setToolTip(toolTip);
        trayIcon_->setContextMenu(menu);
    } else {
        standIn_ = std::make_unique<StandInWindow>(icon, toolTip, *menu);
        standIn_->setToolTip(toolTip);
    }
}

NotificationIcon::~NotificationIcon() = default;

void NotificationIcon::show()
{
    if (trayIcon_)
        trayIcon_->show();
    else
        standIn_->show();
}

void NotificationIcon::hide()
{
    if (trayIcon_)
        trayIcon_->hide();
    else
        standIn_->hide();
}

bool NotificationIcon::isVisible() const
{
    return trayIcon_ ? trayIcon_->isVisible() : standIn_->isVisible();
}

QString NotificationIcon::toolTip() const
{
    // The tip's first line is always the plain title, so that no free text
    // in the warning is ever taken for rich text.
    return isWarning() ? toolTip_ + QLatin1Char('\n') + warning_ : toolTip_;
}

void NotificationIcon::setWarning(const QString &warning)
{
    if (warning == warning_)
        return;
    warning_ = warning;
    const QIcon &icon = isWarning() ? warningIcon_ : icon_;
    if (trayIcon_) {
        trayIcon_->setIcon(icon);
        trayIcon_->setToolTip(toolTip());
    } else {
        static_cast<StandInWindow *>(standIn_.get())->setPicture(icon);
        standIn_->setToolTip(toolTip());
    }
}

} // namespace comanda::app
