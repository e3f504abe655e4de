/*
 * Runs Xvfb and trayer as child processes and looks at and drives that display through one xcb
 * connection. The constructor sets connection_ after the last step that can fail, so a non-null
 * connection_ tells the other methods that display_ and root_ are usable. Window queries walk the
 * tree from root_ through collect() and ask the server afresh on each call. requestClose() and
 * click() only send their requests, so a caller has to poll with waitUntil() to see the effect.
 */
#include "XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace comanda::test {

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so free() has to release
// them, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T *r)
{
    // A failed request gives a null reply; unique_ptr then skips free(), and the caller tests the
    // result for null.
    return Reply<T>(r, &std::free);
}

// Asks a process to end, and kills it when it does not.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A process that ignores the polite request for 10 seconds is killed, so stopping one takes
    // about 15 seconds at worst.
    if (!process.waitForFinished(10000))
        process.kill();
    // After kill() this waits for the process to be gone; after a normal end it returns at once.
    process.waitForFinished(5000);
}

} // namespace

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    // The clock is read only between polls, so a slow condition can overrun the limit.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // XSession is also used before a QApplication exists; then there are no events to handle
        // and the loop only sleeps.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

XSession::XSession()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        failure_ = QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    // Xvfb picks a free display number and writes it to descriptor 3 once it
    // accepts connections.
    const QString numberFile = dir_.filePath(QStringLiteral("display"));
    xvfb_.setStandardOutputFile(QProcess::nullDevice());
    xvfb_.setStandardErrorFile(dir_.filePath(QStringLiteral("xvfb.log")));
    // The file path is passed as $0 of the shell command, so it needs no quoting inside the
    // script. exec replaces the shell with Xvfb, so that stop() signals the X server itself and
    // not a shell around it.
    xvfb_.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>\"$0\""),
                 numberFile});
    QString number;
    // Only the final newline proves that the number is complete: "9" may be the start of "99\n",
    // which becomes display ":99". The end of the process also stops the wait, so a failed start
    // does not use up the whole timeout.
    waitUntil([&] {
        QFile file(numberFile);
        if (file.open(QIODevice::ReadOnly))
            number = QString::fromLatin1(file.readAll());
        return number.endsWith(QLatin1Char('\n')) || xvfb_.state() == QProcess::NotRunning;
    });
    if (!number.endsWith(QLatin1Char('\n'))) {
        failure_ = QStringLiteral("Xvfb did not start");
        return;
    }
    display_ = QLatin1Char(':') + number.trimmed();

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display_.toLatin1().constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, and that object has to be released with
    // xcb_disconnect() as well.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        failure_ = QStringLiteral("cannot connect to Xvfb on %1").arg(display_);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display name such as ":99" names no screen, which leaves screenNumber at 0 and the first
    // screen selected.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    connection_ = connection;
}

XSession::~XSession()
{
    // The order matters: stopTrayHost() asks over connection_ whether the owner is gone, and
    // trayer needs a live X server until it has ended. Xvfb therefore goes last.
    stopTrayHost();
    if (connection_)
        xcb_disconnect(connection_);
    stop(xvfb_);
}

bool XSession::startTrayHost()
{
    if (!isRunning())
        return false;
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return false;
    // trayer gets its display from here, so it does not depend on the DISPLAY of this process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    trayHost_.setProcessEnvironment(environment);
    trayHost_.setStandardOutputFile(QProcess::nullDevice());
    trayHost_.setStandardErrorFile(QProcess::nullDevice());
    trayHost_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                     QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("false")});
    // The wait ends when trayer owns the notification area or has exited; the second hasTrayHost()
    // tells these two cases apart.
    return waitUntil([this] { return hasTrayHost() || trayHost_.state() == QProcess::NotRunning; }) && hasTrayHost();
}

void XSession::stopTrayHost()
{
    if (trayHost_.state() == QProcess::NotRunning)
        return;
    stop(trayHost_);
    // The X server drops the ownership when it notices the closed connection, which can be a
    // little after the process has ended.
    waitUntil([this] { return !hasTrayHost(); });
}

bool XSession::hasTrayHost() const
{
    if (!isRunning())
        return false;
    // By the system tray protocol the tray of screen 0 is whoever owns this selection, so the test
    // holds for a tray host of any name.
    auto owner = reply(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom("_NET_SYSTEM_TRAY_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

uint32_t XSession::atom(const char *name) const
{
    // The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back
    // only when the request fails.
    auto r = reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<uint32_t>(XCB_ATOM_NONE);
}

QList<XWindow> XSession::windows() const
{
    QList<XWindow> out;
    if (isRunning())
        collect(root_, true, true, false, out);
    return out;
}

QList<XWindow> XSession::windowsOfClass(const QString &windowClass) const
{
    QList<XWindow> out;
    for (const XWindow &w : windows()) {
        if (w.windowClass == windowClass)
            out.append(w);
    }
    return out;
}

QList<XWindow> XSession::viewableWindowsOfClass(const QString &windowClass) const
{
    QList<XWindow> out = windowsOfClass(windowClass);
    out.removeIf([](const XWindow &w) { return !w.viewable; });
    return out;
}

// Appends each child before its own descendants and hands the parent's state down. Windows may
// vanish between two requests; the null replies then leave the fields at their defaults, or end
// the walk of that branch.
void XSession::collect(uint32_t window, bool ancestorsViewable, bool topLevel, bool inTrayHost, QList<XWindow> &out) const
{
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Reads a property as raw bytes, empty when it is missing or has another type. The length 1024
    // counts units of four bytes, so at most 4096 bytes are read.
    const auto text = [this](xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        auto r =
            reply(xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, property, type, 0, 1024), nullptr));
        if (!r || xcb_get_property_value_length(r.get()) <= 0)
            return QByteArray();
        return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
    };
    for (int i = 0; i < count; ++i) {
        XWindow w;
        w.id = children[i];
        w.topLevel = topLevel;
        auto attributes =
            reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w.id), nullptr));
        w.viewable = ancestorsViewable && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        w.name = QString::fromUtf8(text(w.id, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        if (w.name.isEmpty())
            w.name = QString::fromLatin1(text(w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
        // WM_CLASS holds two strings, each ended by a zero byte: "a\0B\0" splits into "a", "B" and
        // an empty part, and index 1 is the class. A missing property splits into one part and
        // leaves windowClass empty.
        const QList<QByteArray> classParts = text(w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (classParts.size() >= 2)
            w.windowClass = QString::fromLatin1(classParts.at(1));
        w.inTrayHost = inTrayHost;
        auto geometry = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w.id), nullptr));
        // The geometry reply gives a position relative to the parent, so the window's own origin
        // is translated to the root instead.
        auto position = reply(
            xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, w.id, root_, 0, 0), nullptr));
        if (geometry && position)
            w.geometry = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
        out.append(w);
        // The flag is set for what lies below a window of class trayer; the panel window itself
        // keeps the value of its parent.
        collect(w.id, w.viewable, false, inTrayHost || w.windowClass == QLatin1String("trayer"), out);
    }
}

// Needs a running server, as it uses connection_ without asking isRunning().
void XSession::requestClose(uint32_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, so no window manager has to be running.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection_);
}

void XSession::click(const QPoint &rootPosition, int button)
{
    const auto detail = static_cast<uint8_t>(button);
    // The motion comes first because the press and release carry no position and act where the
    // pointer is. Detail 0 makes the coordinates absolute.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(rootPosition.x()),
                        static_cast<int16_t>(rootPosition.y()), 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // xcb buffers requests, and no reply is awaited here that would push them out.
    xcb_flush(connection_);
}

} // namespace comanda::test
