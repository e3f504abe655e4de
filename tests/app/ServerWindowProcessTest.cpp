// The server executable with its window, driven as the operator drives it:
// the tray icon's menu with the mouse, the window's red cross,
// the window manager's close request; and the entry's start-up error box.

#include "WindowTestMain.h"

#include "RpcClient.h"
#include "app/Application.h"
#include "app/NotificationIcon.h"
#include "app/TForm1.h"
#include "printing/run/PrinterStatusBoard.h"
#include "support/ServerProgram.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

using namespace comanda;
using test::xSession;
using test::XWindow;

namespace {

const QString ServerClass = QStringLiteral("comanda-server");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

bool portIsFree(quint16 port)
{
    QTcpServer again;
    return again.listen(QHostAddress::AnyIPv4, port);
}

// A settings file for a fresh test database.
class ServerSettings {
public:
    ServerSettings()
    {
        QSettings ini(path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/path"), db_.path());
        ini.setValue(QStringLiteral("server/computer-name"), QStringLiteral("localhost"));
        db_.detach(); // the server program's alone: it reads it from its start
    }
    QString path() const { return dir_.filePath(QStringLiteral("comanda.ini")); }

private:
    QTemporaryDir dir_;
    test::TestDatabase db_;
};

// The real comanda-server on the test's X server and a free port.
class ServerProcess {
public:
    explicit ServerProcess(const QStringList &extraArguments = {}, bool withDisplay = true) : port_(freePort())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (withDisplay)
            environment.insert(QStringLiteral("DISPLAY"), xSession().display());
        else
            environment.remove(QStringLiteral("DISPLAY"));
        process_.setProcessEnvironment(environment);
        process_.start(QDir(test::TestDatabase::binaryDirectory()).filePath(QStringLiteral("comanda-server")),
                       QStringList{QStringLiteral("--config"), settings_.path(), QStringLiteral("--port"), QString::number(port_)}
                           + extraArguments);
    }
    ~ServerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    quint16 port() const { return port_; }
    QProcess &process() { return process_; }

    // Waits for the log line that tells the server listens. (Probing the
    // port instead can meet a socket connected to itself.)
    bool waitUntilListening()
    {
        return test::waitUntil([this] {
                   log_ += QString::fromUtf8(process_.readAllStandardError());
                   return log_.contains(QStringLiteral("listening on")) || process_.state() == QProcess::NotRunning;
               })
            && process_.state() == QProcess::Running;
    }

    // Waits for the end of the process; its exit code, or nothing when it
    // crashed or did not end.
    std::optional<int> waitForExit()
    {
        if (!test::waitUntil([this] { return process_.state() == QProcess::NotRunning; })
            || process_.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process_.exitCode();
    }

    // What the process wrote to standard error, and how it ended if it did.
    QString log()
    {
        log_ += QString::fromUtf8(process_.readAllStandardError());
        QString text = log_;
        if (process_.state() == QProcess::NotRunning)
            text += QStringLiteral("\n[exit status %1, code %2, %3]")
                        .arg(process_.exitStatus())
                        .arg(process_.exitCode())
                        .arg(process_.errorString());
        return text;
    }

private:
    ServerSettings settings_;
    quint16 port_;
    QProcess process_;
    QString log_;
};

QList<XWindow> serverWindows()
{
    return xSession().viewableWindowsOfClass(ServerClass);
}

std::optional<XWindow> serverWindow(const std::function<bool(const XWindow &)> &which)
{
    const QList<XWindow> windows = serverWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), which);
    return found == windows.end() ? std::nullopt : std::optional<XWindow>(*found);
}

bool isTrayIcon(const XWindow &w)
{
    return w.inTrayHost;
}
bool isMainWindow(const XWindow &w)
{
    return w.topLevel && w.name == test::MainWindowCaption;
}

// Right-clicks the tray icon and clicks the menu's entry `index` (0 based)
// of its three.
void chooseFromTrayMenu(int index)
{
    const std::optional<XWindow> icon = serverWindow(isTrayIcon);
    ASSERT_TRUE(icon) << "no tray icon";
    const QList<XWindow> before = serverWindows();
    const auto isNew = [&](const XWindow &w) {
        return w.topLevel && std::none_of(before.begin(), before.end(), [&](const XWindow &b) { return b.id == w.id; });
    };
    xSession().click(icon->geometry.center(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return serverWindow(isNew).has_value(); })) << "the menu did not open";
    const QRect menu = serverWindow(isNew)->geometry;
    xSession().click(QPoint(menu.center().x(), menu.top() + (2 * index + 1) * menu.height() / 6), 1);
}

using ServerWindowProcess = test::XSessionTest;

TEST_F(ServerWindowProcess, TheOperatorOpensHidesAndEndsTheServerFromTheTrayIcon)
{
    ServerProcess server;
    ASSERT_TRUE(server.waitUntilListening()) << server.log().toStdString();

    // At start: one icon in the notification area and no window.
    ASSERT_TRUE(test::waitUntil([] { return serverWindow(isTrayIcon).has_value(); })) << "no tray icon";
    const QList<XWindow> atStart = serverWindows();
    EXPECT_EQ(std::count_if(atStart.begin(), atStart.end(), isTrayIcon), 1);
    EXPECT_FALSE(std::any_of(atStart.begin(), atStart.end(), [](const XWindow &w) { return w.topLevel; }));

    // "Abrir Servidor" shows the window and removes the icon.
    chooseFromTrayMenu(0);
    ASSERT_TRUE(test::waitUntil([] { return serverWindow(isMainWindow) && !serverWindow(isTrayIcon); }))
        << "Abrir Servidor did not show the window";
    const XWindow window = *serverWindow(isMainWindow);
    EXPECT_EQ(window.geometry.size(), QSize(657, 154));

    // The red cross hides it again.
    xSession().click(window.geometry.topLeft() + QPoint(608 + 24, 1 + 24), 1);
    ASSERT_TRUE(test::waitUntil([] { return !serverWindow(isMainWindow) && serverWindow(isTrayIcon); }))
        << "the red cross did not hide the window";

    // "Fechar Servidor" ends the process and the server.
    chooseFromTrayMenu(2);
    EXPECT_EQ(server.waitForExit(), std::optional<int>(0)) << server.log().toStdString();
    EXPECT_TRUE(portIsFree(server.port()));
}

TEST_F(ServerWindowProcess, TheCloseButtonOfTheOpenWindowEndsTheServer)
{
    ServerProcess server;
    ASSERT_TRUE(server.waitUntilListening()) << server.log().toStdString();
    ASSERT_TRUE(test::waitUntil([] { return serverWindow(isTrayIcon).has_value(); }));
    chooseFromTrayMenu(0);
    ASSERT_TRUE(test::waitUntil([] { return serverWindow(isMainWindow).has_value(); }));

    xSession().requestClose(serverWindow(isMainWindow)->id);
    EXPECT_EQ(server.waitForExit(), std::optional<int>(0)) << server.log().toStdString();
    EXPECT_TRUE(portIsFree(server.port()));
}

TEST_F(ServerWindowProcess, WithoutATrayHostASmallWindowStandsInForTheIcon)
{
    xSession().stopTrayHost();
    ServerProcess server;
    ASSERT_TRUE(server.waitUntilListening()) << server.log().toStdString();
    ASSERT_TRUE(test::waitUntil([] {
        return serverWindow([](const XWindow &w) { return w.topLevel && w.name == QLatin1String("Comanda Server"); }).has_value();
    })) << "no stand-in window";
    EXPECT_FALSE(serverWindow(isMainWindow));

    ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
    EXPECT_EQ(server.waitForExit(), std::optional<int>(0));
}

TEST_F(ServerWindowProcess, HeadlessOrWithoutADisplayItShowsNothing)
{
    const struct {
        const char *what;
        QStringList arguments;
        bool withDisplay;
    } cases[] = {
        {"--headless", {QStringLiteral("--headless")}, true},
        {"no display", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server(c.arguments, c.withDisplay);
        ASSERT_TRUE(server.waitUntilListening()) << server.log().toStdString();
        EXPECT_TRUE(xSession().windowsOfClass(ServerClass).isEmpty());
        ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
        EXPECT_EQ(server.waitForExit(), std::optional<int>(0)) << server.log().toStdString();
        EXPECT_TRUE(server.log().contains(QStringLiteral("starting headless")));
    }
}

// The entry in this process: a port that cannot be bound is shown in a
// message box titled "Application Error", and the run ends with code 1.
TEST_F(ServerWindowProcess, APortThatCannotBeBoundIsShownInAnApplicationErrorBox)
{
    ServerSettings settings;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));

    QString title;
    QString text;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        }
    });
    watcher.start(50);
    const int code = app::runServer(app::CommandLine{.configFile = settings.path(), .port = holder.serverPort()}, true);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(title, QStringLiteral("Application Error"));
    EXPECT_TRUE(text.contains(QString::number(holder.serverPort()))) << text.toStdString();
    EXPECT_TRUE(test::waitUntil([] { return xSession().viewableWindowsOfClass(QCoreApplication::applicationName()).isEmpty(); }))
        << "the icon stays after the end";
}

// The entry in this process: the window follows the board that the
// server's sessions report to and read from.
TEST_F(ServerWindowProcess, TheWindowFollowsTheBoardOfTheServersSessions)
{
    ServerSettings settings;
    const quint16 port = freePort();
    const QString kitchen = QStringLiteral("tcp:127.0.0.1:9");

    // Runs once the event loop has started, and ends it as the operator would.
    QTimer::singleShot(0, [&] {
        app::TForm1 *form = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            form = form ? form : qobject_cast<app::TForm1 *>(widget);
        const auto end = qScopeGuard([&] { QCoreApplication::exit(form ? 0 : 3); });
        ASSERT_TRUE(form && form->printerBoard());
        std::shared_ptr<printing::PrinterStatusBoard> board = form->printerBoard();
        std::thread([&] {
            board->failed(kitchen, QStringLiteral("Connection refused"));
            board->setWaiting(kitchen, QStringLiteral("12"), 2);
        }).join();
        ASSERT_TRUE(test::waitUntil([&] { return form->TrayIcon1->isWarning(); }));
        EXPECT_TRUE(form->TrayIcon1->toolTip().endsWith(QStringLiteral("; mesa esperando: 12")))
            << form->TrayIcon1->toolTip().toStdString();

        // A tablet asking the server sees the same printer.
        const QString key = test::storedAccessKey(settings.path());
        std::future<QJsonObject> status = std::async(std::launch::async, [&] {
            try {
                client::RpcClient client;
                client.connectTo(QStringLiteral("127.0.0.1"), port);
                client.authenticate(key);
                return client.call(QStringLiteral("Server.Status")).toObject();
            } catch (const client::RpcError &e) {
                return QJsonObject{{QStringLiteral("error"), e.message}};
            }
        });
        ASSERT_TRUE(test::waitUntil([&] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const QJsonObject printer = status.get().value(QLatin1String("printers")).toArray().at(0).toObject();
        EXPECT_EQ(printer.value(QLatin1String("path")).toString(), kitchen);
        EXPECT_EQ(printer.value(QLatin1String("state")).toString(), QStringLiteral("failing"));

        std::thread([&] { board->printed(kitchen, true); }).join();
        EXPECT_TRUE(test::waitUntil([&] { return !form->TrayIcon1->isWarning(); }));
    });
    const int code = app::runServer(app::CommandLine{.configFile = settings.path(), .port = port}, true);
    EXPECT_EQ(code, 0);
}

} // namespace
