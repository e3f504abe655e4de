#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QMenu;

namespace comanda::printing {
class PrinterStatusBoard;
}

namespace comanda::app {

class NotificationIcon;
class PictureBox;

// The application's title: the tip of the notification-area icon and the
// start of the window's caption.
QString applicationTitle();

// The main window: a small fixed-size status panel saying that the server is
// online and showing this computer's IPv4 address. It lives hidden behind its
// notification-area icon, whose menu opens it ("Abrir Servidor"), hides it
// again ("Minimizar Servidor") and ends the application ("Fechar Servidor").
// Either the window is shown or the icon is, never both. Closing the window
// from its title bar ends the application; the red cross picture only hides
// it. The window neither starts nor stops the server: the application does.
//
// Given the server's printer board, it keeps the cashier told of printers in
// trouble: while any printer fails, the icon shows its warning variant, and
// the icon's tip and a red line at the foot of the panel name each failing
// printer and the tables waiting for it (PrinterWarning.h); when they print
// again, both are back to normal.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // `configuredComputerName` is this computer's name from the settings;
    // empty: the host name. The window is created hidden, with its icon shown.
    explicit TForm1(const QString &configuredComputerName = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    // The parts of the window. The menu comes before the icon that offers it.
    QLabel *const Label1; // "Servidor Online"
    PictureBox *const Image1; // the tablet with charts
    QLabel *const Label2; // the address line
    QMenu *const PopupMenu1; // the icon's menu
    QAction *const AbrirServidor1; // "Abrir Servidor"
    QAction *const FecharServidor1; // "Minimizar Servidor"
    QAction *const FecharServidor2; // "Fechar Servidor"
    NotificationIcon *const TrayIcon1; // the notification-area icon
    PictureBox *const Image2; // the red cross
    QLabel *const Label3; // "Integrando Informações com os Tablets"
    QLabel *const Label4; // the failing printers; hidden while none fails

    // This computer's name: the configured one, else the host name.
    QString NomePC() const;

    // Shows the printers' state from `board` now, and again whenever it
    // changes (reported on any thread, read here on the window's).
    void watchPrinters(std::shared_ptr<printing::PrinterStatusBoard> board);
    // The board it follows; null before watchPrinters().
    const std::shared_ptr<printing::PrinterStatusBoard> &printerBoard() const { return printers_; }

    // Event handlers.
    void FormCreate(); // hide to the notification area
    void FormShow(); // refresh the address line
    void AbrirServidor1Click(); // open the window
    void FecharServidor1Click(); // hide to the notification area
    void Image2Click(); // hide to the notification area
    void FecharServidor2Click(); // end the application

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void hideToNotificationArea();
    void setAddressLine(const QString &text);
    void endApplication();
    void showPrinterStates();
    void setPrinterWarning(const QStringList &lines);

    const QString configuredComputerName_;
    std::shared_ptr<printing::PrinterStatusBoard> printers_;
};

} // namespace comanda::app
