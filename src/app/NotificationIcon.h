#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace comanda::app {

// What stands for the hidden main window on the desktop. Where the desktop
// has a notification area (a system tray host), it is an icon there whose
// context menu is the given menu. Where it has none, it is a small window,
// kept out of the way in a corner of the screen, with one button for every
// command of the menu. The choice is made once, at creation.
//
// It has a warning state: the warning variant of the icon, and a tip of the
// normal tip followed by the warning's lines.
class NotificationIcon : public QObject {
    Q_OBJECT
public:
    NotificationIcon(const QIcon &icon, const QIcon &warningIcon, const QString &toolTip, QMenu *menu, QObject *parent = nullptr);
    ~NotificationIcon() override;

    void show();
    void hide();
    bool isVisible() const;

    // Enters the warning state with `warning` below the tip; an empty text
    // leaves it.
    void setWarning(const QString &warning);
    bool isWarning() const { return !warning_.isEmpty(); }
    QString toolTip() const;

    // True when the icon lives in the notification area.
    bool inNotificationArea() const { return trayIcon_ != nullptr; }
    // The small window used without a notification area; null otherwise.
    QWidget *standInWindow() const { return standIn_.get(); }

private:
    const QIcon icon_;
    const QIcon warningIcon_;
    const QString toolTip_;
    QString warning_;
    QSystemTrayIcon *trayIcon_ = nullptr; // a child of this object
    std::unique_ptr<QWidget> standIn_;
};

} // namespace comanda::app
