// The main window and its notification-area icon, in this process, on the
// test's own X server with a real tray host.

#include "WindowTestMain.h"

#include "app/NotificationIcon.h"
#include "app/PictureBox.h"
#include "app/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace comanda;
using app::TForm1;
using test::xSession;

namespace {

// The windows this process shows on the X server, seen from outside.
QList<test::XWindow> ownWindows()
{
    return xSession().viewableWindowsOfClass(QCoreApplication::applicationName());
}

// Exactly one window of ours inside the tray host: a duplicate icon fails here as a missing one
// does.
bool iconInTrayHost()
{
    const auto windows = ownWindows();
    return std::count_if(windows.begin(), windows.end(), [](const test::XWindow &w) { return w.inTrayHost; }) == 1;
}

bool mainWindowViewable()
{
    const auto windows = ownWindows();
    // Matched by caption, because the tray icon is a window of this process too.
    return std::any_of(windows.begin(), windows.end(), [](const test::XWindow &w) { return w.name == test::MainWindowCaption; });
}

// Runs the event loop with `action` as its first event; returns the loop's
// exit code, or -1 when nothing ended it.
int runEventLoopWith(const std::function<void()> &action)
{
    // Ends a loop that nothing quits after 30 seconds, so a broken command fails with -1 instead
    // of hanging the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(30000);
    // Queued rather than called, because a quit has no effect before exec() is running and the
    // loop would then last until the guard.
    QTimer::singleShot(0, action);
    return QCoreApplication::exec();
}

void expectHidden(const TForm1 &form)
{
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(form.TrayIcon1->isVisible());
}

void expectShown(const TForm1 &form)
{
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(form.TrayIcon1->isVisible());
}

using MainWindow = test::XSessionTest;

TEST_F(MainWindow, StartsHiddenWithOneIconInTheTrayHost)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    TForm1 form(QStringLiteral("localhost"));
    EXPECT_TRUE(form.TrayIcon1->inNotificationArea());
    EXPECT_EQ(form.TrayIcon1->standInWindow(), nullptr);
    expectHidden(form);
    // Not the address of localhost: the name is resolved when the window is opened, which the next
    // test checks.
    EXPECT_EQ(form.Label2->text(), QStringLiteral("IP: 192.168.1.1"));

    // The tray host is another program and embeds the icon in its own time, so the test polls for
    // it before looking at the windows.
    ASSERT_TRUE(test::waitUntil(iconInTrayHost)) << "no icon of ours was embedded in trayer's panel";
    for (const test::XWindow &w : ownWindows())
        EXPECT_FALSE(w.topLevel) << "a window is visible on the desktop: " << w.name.toStdString();

    QStringList entries;
    for (QAction *action : form.PopupMenu1->actions())
        entries << action->text();
    EXPECT_EQ(
        entries,
        QStringList({QStringLiteral("Abrir Servidor"), QStringLiteral("Minimizar Servidor"), QStringLiteral("Fechar Servidor")}));
}

TEST_F(MainWindow, AbrirServidorShowsTheWindowWithTheAddressResolvedEachTime)
{
    const struct {
        const char *computerName;
        const char *addressLine;
    } cases[] = {
        {"localhost", "IP: 127.0.0.1"},
        {"10.20.30.40", "IP: 10.20.30.40"},
        {"no-such-host.invalid", "IP: "}, // a name that does not resolve
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.computerName);
        TForm1 form(QString::fromUtf8(c.computerName));
        form.AbrirServidor1->trigger();
        expectShown(form);
        EXPECT_EQ(form.Label2->text(), QString::fromUtf8(c.addressLine));
        // right() is the last pixel inside a QRect, so the edge is right() + 1, at 404 + 133 =
        // 537. It must stay there for a long address and for the bare "IP: " alike.
        EXPECT_EQ(form.Label2->geometry().right() + 1, 404 + 133) << "the address line keeps its right edge";
        EXPECT_TRUE(test::waitUntil(mainWindowViewable));
        EXPECT_TRUE(test::waitUntil([] { return !iconInTrayHost(); })) << "the icon stays while the window is open";

        // Hidden and opened again, the line is computed afresh.
        form.FecharServidor1->trigger();
        // Overwritten so that opening has to write the line; otherwise the text left from the
        // first opening would pass.
        form.Label2->setText(QStringLiteral("IP: stale"));
        form.AbrirServidor1->trigger();
        EXPECT_EQ(form.Label2->text(), QString::fromUtf8(c.addressLine));
    }
}

TEST_F(MainWindow, TheRedCrossAndMinimizarServidorHideItToTheTray)
{
    // FecharServidor1 is the minimise command and FecharServidor2 the one that ends the event
    // loop, whatever the names suggest. The click at (24, 24) hits the middle of the 49 by 49
    // picture.
    const std::pair<const char *, std::function<void(TForm1 &)>> ways[] = {
        {"red cross", [](TForm1 &f) { QTest::mouseClick(f.Image2, Qt::LeftButton, {}, QPoint(24, 24)); }},
        {"Minimizar Servidor", [](TForm1 &f) { f.FecharServidor1->trigger(); }},
    };
    for (const auto &[name, hide] : ways) {
        SCOPED_TRACE(name);
        TForm1 form(QStringLiteral("localhost"));
        form.AbrirServidor1->trigger();
        // The window must have reached the X server first, or the later wait for it to be gone
        // could succeed before it ever appeared.
        ASSERT_TRUE(test::waitUntil(mainWindowViewable));
        hide(form);
        expectHidden(form);
        EXPECT_TRUE(test::waitUntil([] { return !mainWindowViewable() && iconInTrayHost(); }));
    }
}

TEST_F(MainWindow, FecharServidorAndTheCloseButtonEndTheEventLoop)
{
    {
        TForm1 form(QStringLiteral("localhost"));
        EXPECT_EQ(runEventLoopWith([&] { form.FecharServidor2->trigger(); }), 0) << "Fechar Servidor";
    }
    {
        TForm1 form(QStringLiteral("localhost"));
        form.AbrirServidor1->trigger();
        // A close request goes to a window on the X server, so it has to be there first.
        ASSERT_TRUE(test::waitUntil(mainWindowViewable));
        // What the window manager sends when the title bar's close button is pressed.
        EXPECT_EQ(runEventLoopWith([&] { xSession().requestClose(static_cast<uint32_t>(form.winId())); }), 0) << "close button";
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(MainWindow, HasTheFixedLayoutOfTheStatusPanel)
{
    TForm1 form(QStringLiteral("localhost"));
    form.AbrirServidor1->trigger();
    ASSERT_TRUE(test::waitUntil(mainWindowViewable));

    EXPECT_EQ(form.windowTitle(), test::MainWindowCaption);
    EXPECT_EQ(form.size(), QSize(657, 154));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    // QRect::center() rounds to whole pixels, so a distance of 2 allows one pixel across and one
    // down.
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((form.geometry().center() - desktop.center()).manhattanLength(), 2) << "centred on the desktop";
    EXPECT_EQ(form.font().pixelSize(), 11);

    EXPECT_EQ(form.Image1->geometry(), QRect(8, 42, 108, 103));
    EXPECT_EQ(form.Image1->picture().size(), QSize(128, 128));
    EXPECT_EQ(form.Image2->geometry(), QRect(608, 1, 49, 49));
    EXPECT_EQ(form.Image2->picture().size(), QSize(48, 48));
    EXPECT_EQ(form.Image2->cursor().shape(), Qt::PointingHandCursor);

    const struct {
        QLabel *label;
        QString text;
        QPoint anchor; // top left, or top right for the right-aligned line
        int pixelSize;
    } labels[] = {
        {form.Label1, QStringLiteral("Servidor Online"), QPoint(221, 52), 37},
        {form.Label2, QStringLiteral("IP: 127.0.0.1"), QPoint(537, 108), 19},
        {form.Label3, QStringLiteral("Integrando Informações com os Tablets"), QPoint(8, 8), 27},
    };
    for (const auto &l : labels) {
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_EQ(l.label->text(), l.text);
        const QRect g = l.label->geometry();
        // The address line is held by its right edge, so its anchor is the top right corner; the
        // others use the top left.
        EXPECT_EQ(l.label == form.Label2 ? QPoint(g.right() + 1, g.top()) : g.topLeft(), l.anchor);
        EXPECT_EQ(l.label->font().pixelSize(), l.pixelSize);
        // QFontInfo tells the font really in use, where QFont would only repeat the one asked for.
        EXPECT_GE(QFontInfo(l.label->font()).weight(), QFont::Bold);
        // 656 is the last pixel column of a window 657 wide.
        EXPECT_LE(g.right(), 656) << "the text runs out of the window";
        EXPECT_GE(g.width(), l.label->sizeHint().width()) << "the text is cut";
    }
    EXPECT_TRUE(form.Label2->alignment() & Qt::AlignRight);
    EXPECT_TRUE(form.Label2->autoFillBackground());
    EXPECT_EQ(form.Label3->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));

    // Saved for a person to look at; no reference picture is compared.
    const QString shot = QDir(QStringLiteral(COMANDA_APP_TEST_OUTPUT_DIR)).filePath(QStringLiteral("window.png"));
    EXPECT_TRUE(form.grab().save(shot)) << shot.toStdString();
}

TEST_F(MainWindow, WithoutATrayHostASmallWindowOffersTheThreeCommands)
{
    xSession().stopTrayHost();
    ASSERT_TRUE(test::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));

    TForm1 form(QStringLiteral("localhost"));
    ASSERT_FALSE(form.TrayIcon1->inNotificationArea());
    QWidget *standIn = form.TrayIcon1->standInWindow();
    ASSERT_NE(standIn, nullptr);
    expectHidden(form);
    EXPECT_TRUE(standIn->isVisible());
    EXPECT_LT(standIn->width() * standIn->height(), 657 * 154) << "smaller than the window it stands for";

    QMap<QString, QToolButton *> buttons;
    for (QToolButton *button : standIn->findChildren<QToolButton *>())
        buttons.insert(button->text(), button);
    // QMap returns its keys sorted, so this is alphabetical order and not the menu's; the order of
    // the buttons in the window is not checked.
    EXPECT_EQ(
        buttons.keys(),
        QStringList({QStringLiteral("Abrir Servidor"), QStringLiteral("Fechar Servidor"), QStringLiteral("Minimizar Servidor")}));

    const QString shot = QDir(QStringLiteral(COMANDA_APP_TEST_OUTPUT_DIR)).filePath(QStringLiteral("stand-in.png"));
    EXPECT_TRUE(standIn->grab().save(shot)) << shot.toStdString();

    standIn->close();
    EXPECT_TRUE(standIn->isVisible()) << "closing it would leave no way to reach the server";

    QTest::mouseClick(buttons.value(QStringLiteral("Abrir Servidor")), Qt::LeftButton);
    expectShown(form);
    EXPECT_FALSE(standIn->isVisible());
    EXPECT_EQ(form.Label2->text(), QStringLiteral("IP: 127.0.0.1"));

    QTest::mouseClick(buttons.value(QStringLiteral("Minimizar Servidor")), Qt::LeftButton);
    expectHidden(form);
    EXPECT_TRUE(standIn->isVisible());

    EXPECT_EQ(runEventLoopWith([&] { QTest::mouseClick(buttons.value(QStringLiteral("Fechar Servidor")), Qt::LeftButton); }), 0);
}

} // namespace
