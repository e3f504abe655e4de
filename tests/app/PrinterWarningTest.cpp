// The cashier's view of printers in trouble: the notification icon's warning
// state, its tip and the panel's line, as the board the sessions report to
// tells of failures and recoveries on their threads.

#include "WindowTestMain.h"

#include "app/Artwork.h"
#include "app/NotificationIcon.h"
#include "app/PictureBox.h"
#include "app/PrinterWarning.h"
#include "app/TForm1.h"
#include "printing/run/PrintCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QFontMetrics>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace comanda;
using app::TForm1;
using printing::PrinterStatusBoard;
using test::xSession;

namespace {

// Checks how printer trouble reaches the cashier, first through real widgets on a test X server
// and then as plain text. The window tests hand a board to TForm1 with watchPrinters, report to it
// from a short-lived thread, and poll until the icon, its tip and Label4 have followed. What the
// tray really displays is judged by counting pixels in a screen grab. The text tests need no
// window: they pass hand-built printer states and a fixed current time to PrinterWarning and
// compare the lines it returns.
const QString Kitchen = QStringLiteral("tcp:10.0.0.5:9100");

// The board of a server's coordinator, as the application hands it over.
std::shared_ptr<PrinterStatusBoard> serverBoard()
{
    auto coordinator = std::make_shared<printing::PrintCoordinator>();
    // The returned pointer points at the board but shares ownership of the coordinator, so the
    // coordinator that holds the board lives as long as anyone keeps the pointer.
    return {coordinator, &coordinator->statusBoard()};
}

// Runs reports on a thread of their own, as print runs do.
void reportFromAnotherThread(const std::function<void()> &reports)
{
    // The join means every report has reached the board on return, so a test may read
    // failingPrinters() at once. The widgets can lag behind, which is why they are polled with
    // waitUntil.
    std::thread(reports).join();
}

// The share of the pixels of this process's tray icon, as the X server
// shows it, that are of the warning sign's colour; -1 without an icon.
double warningShareOfTrayIcon()
{
    for (const test::XWindow &w : xSession().viewableWindowsOfClass(QCoreApplication::applicationName())) {
        if (!w.inTrayHost)
            continue;
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(w.id).toImage();
        // An empty grab gives the same -1 as a missing icon, so neither of the two predicates
        // below accepts it.
        if (shot.isNull())
            return -1;
        const QColor sign = QColor::fromRgb(app::WarningSignColour);
        qsizetype matching = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Each true comparison adds 1. A pixel matches when every channel is at most 23
                // away from the sign's, which leaves room for blended edges.
                matching += std::abs(c.red() - sign.red()) < 24 && std::abs(c.green() - sign.green()) < 24
                    && std::abs(c.blue() - sign.blue()) < 24;
            }
        }
        // The cast comes before the division, as whole-number division would give 0 for any
        // partial match.
        return double(matching) / (shot.width() * shot.height());
    }
    return -1;
}

bool trayIconShowsWarning()
{
    // On a 22 by 22 icon, 484 pixels, this takes at least 15 matching pixels.
    return warningShareOfTrayIcon() > 0.03;
}
bool trayIconShowsNoWarning()
{
    const double share = warningShareOfTrayIcon();
    // The lower bound rejects the -1 of a missing icon. Shares from 0.005 to 0.03 satisfy neither
    // predicate, so a half-drawn icon counts as no state at all.
    return share >= 0 && share < 0.005;
}

QString hhmm(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

using PrinterWarningWindow = test::XSessionTest;

TEST_F(PrinterWarningWindow, AFailingPrinterTurnsTheIconToItsWarningAndNamesTheTablesWaiting)
{
    TForm1 form(QStringLiteral("localhost"));
    const std::shared_ptr<PrinterStatusBoard> board = serverBoard();
    form.watchPrinters(board);
    // Waiting for a plain icon first proves that the later warning comes from the reports and not
    // from the start.
    ASSERT_TRUE(test::waitUntil(trayIconShowsNoWarning)) << "no icon, or a warning before any failure";
    EXPECT_FALSE(form.TrayIcon1->isWarning());
    EXPECT_EQ(form.TrayIcon1->toolTip(), QStringLiteral("Comanda Server"));
    // isVisibleTo tells whether the label would show if the form did; isVisible would be false in
    // any hidden form, whatever the label's own state.
    EXPECT_FALSE(form.Label4->isVisibleTo(&form));

    reportFromAnotherThread([&] {
        // A printer that works is on the board too, and must not appear in the expected line.
        board->printed(QStringLiteral("/dev/usb/lp0"), true);
        board->failed(Kitchen, QStringLiteral("Connection refused"));
        // Table 14 is reported before 12, yet the line expects 12 first, so the order of reporting
        // must not show through. The counts 1 and 3 are not part of the text.
        board->setWaiting(Kitchen, QStringLiteral("14"), 1);
        board->setWaiting(Kitchen, QStringLiteral("12"), 3);
    });
    // The time is read back from the board, since the failure is stamped when it is reported and
    // the test cannot know it beforehand.
    const QString line = QStringLiteral("Impressora tcp:10.0.0.5:9100 com falha desde %1; mesas esperando: 12, 14")
                             .arg(hhmm(board->failingPrinters().at(0).failingSince));
    ASSERT_TRUE(test::waitUntil([&] { return form.TrayIcon1->toolTip() == QStringLiteral("Comanda Server\n") + line; }))
        << form.TrayIcon1->toolTip().toStdString();
    EXPECT_TRUE(form.TrayIcon1->isWarning());
    // The flag is already set here, but the X server may show the new picture later, so the pixels
    // are polled.
    EXPECT_TRUE(test::waitUntil(trayIconShowsWarning)) << "share of the sign's colour: " << warningShareOfTrayIcon();

    // The panel says the same, on a line of its own inside the window.
    form.AbrirServidor1->trigger();
    ASSERT_TRUE(form.Label4->isVisible());
    EXPECT_EQ(form.Label4->text(), line);
    const QRect panelLine = form.Label4->geometry();
    EXPECT_TRUE(form.rect().contains(panelLine));
    for (const QRect &other : {form.Label2->geometry(), form.Image1->geometry()})
        EXPECT_FALSE(panelLine.intersects(other));
    // The label's geometry alone would not reveal a text wider than the label, so the text is
    // measured in the label's own font.
    EXPECT_LE(QFontMetrics(form.Label4->font()).horizontalAdvance(line), panelLine.width()) << "the line is cut";
    const QString shot = QDir(QStringLiteral(COMANDA_APP_TEST_OUTPUT_DIR)).filePath(QStringLiteral("window-printer-failing.png"));
    EXPECT_TRUE(form.grab().save(shot)) << shot.toStdString();
    form.FecharServidor1->trigger();

    // Back: the icon, its tip and the panel are as before.
    reportFromAnotherThread([&] { board->printed(Kitchen, true); });
    ASSERT_TRUE(test::waitUntil([&] { return !form.TrayIcon1->isWarning(); }));
    EXPECT_EQ(form.TrayIcon1->toolTip(), QStringLiteral("Comanda Server"));
    EXPECT_FALSE(form.Label4->isVisibleTo(&form));
    // This also needs the icon to be back in the tray, because a missing one yields -1.
    EXPECT_TRUE(test::waitUntil(trayIconShowsNoWarning)) << "share of the sign's colour: " << warningShareOfTrayIcon();
}

TEST_F(PrinterWarningWindow, WithoutATrayHostTheSmallWindowCarriesTheWarning)
{
    xSession().stopTrayHost();
    ASSERT_TRUE(test::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    TForm1 form(QStringLiteral("localhost"));
    const std::shared_ptr<PrinterStatusBoard> board = serverBoard();
    form.watchPrinters(board);
    QWidget *standIn = form.TrayIcon1->standInWindow();
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->toolTip(), QStringLiteral("Comanda Server"));

    reportFromAnotherThread([&] { board->failed(Kitchen, QStringLiteral("timeout")); });
    ASSERT_TRUE(test::waitUntil([&] { return form.TrayIcon1->isWarning(); }));
    // No table was set waiting, so the text ends after the time, without the part about tables.
    EXPECT_EQ(standIn->toolTip(),
              QStringLiteral("Comanda Server\nImpressora tcp:10.0.0.5:9100 com falha desde %1")
                  .arg(hhmm(board->failingPrinters().at(0).failingSince)));
    // The flag is false here and true in the test above; a printed report ends the warning either
    // way.
    reportFromAnotherThread([&] { board->printed(Kitchen, false); });
    ASSERT_TRUE(test::waitUntil([&] { return !form.TrayIcon1->isWarning(); }));
    EXPECT_EQ(standIn->toolTip(), QStringLiteral("Comanda Server"));
}

PrinterStatusBoard::PrinterState failingPrinter(const QString &path, const QDateTime &since, const QStringList &tables)
{
    PrinterStatusBoard::PrinterState state;
    state.path = path;
    state.failing = true;
    state.failingSince = since;
    state.lastError = QStringLiteral("timeout");
    for (const QString &mesa : tables)
        state.waiting.append({mesa, 1, since});
    return state;
}

TEST(PrinterWarningText, NamesEachFailingPrinterSinceWhenAndTheTablesWaiting)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(20, 30));
    const QDateTime today(QDate(2026, 12, 16), QTime(20, 5));
    // This is only 20 hours 40 minutes before now, so the date in the expected text hangs on the
    // calendar day, not on 24 hours having passed.
    const QDateTime yesterday(QDate(2026, 12, 15), QTime(23, 50));
    // Eight tables are named at most, so ten end in "e mais 2".
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(QString::number(i));
    // Four printers get a line each, and the fifth is only counted in a closing line.
    QList<PrinterStatusBoard::PrinterState> five;
    for (int i = 1; i <= 5; ++i)
        five.append(failingPrinter(QStringLiteral("/dev/usb/lp%1").arg(i), today, {}));

    const struct {
        const char *what;
        QList<PrinterStatusBoard::PrinterState> failing;
        QStringList lines;
    } cases[] = {
        {"none", {}, {}},
        {"no table waiting",
         {failingPrinter(Kitchen, today, {})},
         {QStringLiteral("Impressora tcp:10.0.0.5:9100 com falha desde 20:05")}},
        {"one table",
         {failingPrinter(Kitchen, today, {QStringLiteral("12")})},
         {QStringLiteral("Impressora tcp:10.0.0.5:9100 com falha desde 20:05; mesa esperando: 12")}},
        {"since another day",
         {failingPrinter(Kitchen, yesterday, {QStringLiteral("3"), QStringLiteral("BALCAO")})},
         {QStringLiteral("Impressora tcp:10.0.0.5:9100 com falha desde 15/12 23:50; mesas esperando: 3, BALCAO")}},
        {"more tables than are named",
         {failingPrinter(Kitchen, today, ten)},
         {QStringLiteral(
             "Impressora tcp:10.0.0.5:9100 com falha desde 20:05; mesas esperando: 1, 2, 3, 4, 5, 6, 7, 8 e mais 2")}},
        {"more printers than are named",
         five,
         {QStringLiteral("Impressora /dev/usb/lp1 com falha desde 20:05"),
          QStringLiteral("Impressora /dev/usb/lp2 com falha desde 20:05"),
          QStringLiteral("Impressora /dev/usb/lp3 com falha desde 20:05"),
          QStringLiteral("Impressora /dev/usb/lp4 com falha desde 20:05"), QStringLiteral("e mais 1 impressora com falha")}},
        // Texts of the database stay on their line and are never markup.
        {"free text",
         {failingPrinter(QStringLiteral("<b>\\\\caixa\nbar"), today, {QStringLiteral("1\r2")})},
         {QStringLiteral("Impressora <b>\\\\caixa bar com falha desde 20:05; mesa esperando: 1 2")}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the case's name tells which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(app::PrinterWarning::lines(c.failing, now), c.lines) << c.what;
}

} // namespace

namespace {

TEST(PrinterWarningText, NamesPrintersNearTheirPaperEndAndStaleTablesWithTheirAge)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(20, 30));
    PrinterStatusBoard::PrinterState nearEnd;
    nearEnd.path = Kitchen;
    nearEnd.paperNearEnd = true;
    // A state with neither flag set must add no line.
    PrinterStatusBoard::PrinterState fine;
    fine.path = QStringLiteral("/dev/usb/lp0");
    QList<PrinterStatusBoard::StaleTable> ten;
    for (int i = 1; i <= 10; ++i)
        ten.append({QString::number(i), 1, now.addSecs(-60 * (30 + i))});

    // Stale tables share one line, and their age stays in minutes beyond an hour: 95 * 60 seconds
    // reads "95 min".
    const struct {
        const char *what;
        QList<PrinterStatusBoard::PrinterState> printers;
        QList<PrinterStatusBoard::StaleTable> stale;
        QStringList lines;
    } cases[] = {
        {"nothing to tell", {fine}, {}, {}},
        {"paper near its end", {fine, nearEnd}, {}, {QStringLiteral("Impressora tcp:10.0.0.5:9100: papel acabando")}},
        {"a stale table",
         {},
         {{QStringLiteral("14"), 2, now.addSecs(-95 * 60)}},
         {QStringLiteral("Pedidos parados (imprimir com print-pending): mesa 14 há 95 min")}},
        {"more stale tables than are named",
         {},
         ten,
         {QStringLiteral("Pedidos parados (imprimir com print-pending): mesa 1 há 31 min, mesa 2 há 32 min, mesa 3 há 33 min, "
                         "mesa 4 há 34 min, mesa 5 há 35 min, mesa 6 há 36 min, mesa 7 há 37 min, mesa 8 há 38 min e mais 2")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::PrinterWarning::notices(c.printers, c.stale, now), c.lines) << c.what;
}

} // namespace
