#pragma once

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace comanda::test {

// One window of the X server, as a user's tools see it.
struct XWindow {
    uint32_t id = 0;
    QString name; // _NET_WM_NAME, else WM_NAME
    QString windowClass; // the class part of WM_CLASS
    bool viewable = false; // mapped, and its ancestors too
    bool topLevel = false; // a child of the root window
    bool inTrayHost = false; // inside the tray host's panel
    QRect geometry; // in root coordinates
};

// An X server of the test's own: Xvfb on a display number it picks itself,
// with a tray host (trayer) started and stopped on demand, and a connection
// of its own through which a test looks at the windows and acts as the
// operator would, with the mouse of the XTEST extension and the
// window manager's close request. Everything started here ends with the
// object.
class XSession {
public:
    XSession();
    ~XSession();

    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // False when Xvfb could not be started; failure() says why.
    bool isRunning() const { return connection_ != nullptr; }
    QString failure() const { return failure_; }
    QString display() const { return display_; } // ":N"

    // Starts trayer and waits until it owns the notification area.
    bool startTrayHost();
    // Stops it and waits until the notification area has no owner.
    void stopTrayHost();
    bool hasTrayHost() const;

    // Every window below the root, depth first.
    QList<XWindow> windows() const;
    QList<XWindow> windowsOfClass(const QString &windowClass) const;
    // Those of them that are on the screen.
    QList<XWindow> viewableWindowsOfClass(const QString &windowClass) const;

    // Sends the window manager's close request (the title bar's close button).
    void requestClose(uint32_t window);
    // Moves the pointer to a point of the root window and clicks a button.
    void click(const QPoint &rootPosition, int button = 1);

private:
    uint32_t atom(const char *name) const;
    void collect(uint32_t window, bool ancestorsViewable, bool topLevel, bool inTrayHost, QList<XWindow> &out) const;

    QTemporaryDir dir_;
    QProcess xvfb_;
    QProcess trayHost_;
    QString display_;
    QString failure_;
    xcb_connection_t *connection_ = nullptr;
    uint32_t root_ = 0;
};

// Polls a condition, handling Qt events between polls, until it holds or
// `timeoutMs` has passed. Returns the condition's last value.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000);

} // namespace comanda::test
