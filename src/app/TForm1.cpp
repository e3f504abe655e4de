#include "TForm1.h"

#include "app/Artwork.h"
#include "app/HostAddress.h"
#include "app/NotificationIcon.h"
#include "app/PictureBox.h"
#include "app/PrinterWarning.h"
#include "methods/Lookups.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

namespace comanda::app {

namespace {

constexpr QSize ClientSize(657, 154);
// The address line keeps its right edge here as its text grows or shrinks.
constexpr int AddressLineRight = 404 + 133;
// The address line's background: the light blue of an inactive title bar.
const QColor AddressLineBackground(0xd7, 0xe4, 0xf2);
// The line of failing printers: right of the tablet picture, below the
// address line, to the window's right margin.
constexpr QRect PrinterLine(124, 134, 657 - 124 - 8, 17);

// A font by family with fallbacks for computers that lack the first one.
QFont fontOf(const QStringList &families, int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont arialBlack(int pixelSize)
{
    return fontOf({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}, pixelSize,
                  QFont::Black);
}

QFont arialBold(int pixelSize)
{
    return fontOf(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")},
        pixelSize, QFont::Bold);
}

// A label that takes the size of its text, from its top left corner.
QLabel *label(const QString &text, const QFont &font, const QPoint &topLeft, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->move(topLeft);
    l->adjustSize();
    return l;
}

} // namespace

QString applicationTitle()
{
    return QStringLiteral("Comanda Server");
}

TForm1::TForm1(const QString &configuredComputerName, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      Label1(label(QStringLiteral("Servidor Online"), arialBlack(37), QPoint(221, 52), this)),
      Image1(new PictureBox(tabletPicture(), this)), Label2(new QLabel(this)), PopupMenu1(new QMenu(this)),
      AbrirServidor1(PopupMenu1->addAction(QStringLiteral("Abrir Servidor"))),
      FecharServidor1(PopupMenu1->addAction(QStringLiteral("Minimizar Servidor"))),
      FecharServidor2(PopupMenu1->addAction(QStringLiteral("Fechar Servidor"))),
      TrayIcon1(new NotificationIcon(applicationIcon(), applicationWarningIcon(), applicationTitle(), PopupMenu1, this)),
      Image2(new PictureBox(closePicture(), this)),
      Label3(label(QStringLiteral("Integrando Informações com os Tablets"), arialBlack(27), QPoint(8, 8), this)),
      Label4(new QLabel(this)), configuredComputerName_(configuredComputerName)
{
    setWindowTitle(applicationTitle() + QStringLiteral(" (comandas)"));
    setWindowIcon(applicationIcon());
    setFont(fontOf({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}, 11, QFont::Normal));
    setFixedSize(ClientSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), ClientSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    Image1->setGeometry(8, 42, 108, 103);

    Label2->setFont(arialBold(19));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setAutoFillBackground(true);
    QPalette addressPalette = Label2->palette();
    addressPalette.setColor(QPalette::Window, AddressLineBackground);
    Label2->setPalette(addressPalette);
    setAddressLine(QStringLiteral("IP: 192.168.1.1"));

    Image2->setGeometry(608, 1, 49, 49);
    Image2->setCursor(Qt::PointingHandCursor);

    // Green whatever the style says.
    QPalette greenText = Label3->palette();
    greenText.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    Label3->setPalette(greenText);

    Label4->setFont(arialBold(11));
    Label4->setTextFormat(Qt::PlainText);
    Label4->setGeometry(PrinterLine);
    QPalette redText = Label4->palette();
    redText.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    Label4->setPalette(redText);
    Label4->hide();

    connect(AbrirServidor1, &QAction::triggered, this, &TForm1::AbrirServidor1Click);
    connect(FecharServidor1, &QAction::triggered, this, &TForm1::FecharServidor1Click);
    connect(FecharServidor2, &QAction::triggered, this, &TForm1::FecharServidor2Click);
    connect(Image2, &PictureBox::clicked, this, &TForm1::Image2Click);

    FormCreate();
}

TForm1::~TForm1() = default;

QString TForm1::NomePC() const
{
    return methods::NomePC(configuredComputerName_);
}

void TForm1::watchPrinters(std::shared_ptr<printing::PrinterStatusBoard> board)
{
    if (printers_)
        disconnect(printers_.get(), nullptr, this, nullptr);
    printers_ = std::move(board);
    // Reported on the threads of the print runs; read here, on the window's.
    connect(printers_.get(), &printing::PrinterStatusBoard::changed, this, &TForm1::showPrinterStates, Qt::QueuedConnection);
    showPrinterStates();
}

void TForm1::showPrinterStates()
{
    const QDateTime now = QDateTime::currentDateTime();
    setPrinterWarning(PrinterWarning::lines(printers_->failingPrinters(), now)
                      + PrinterWarning::notices(printers_->printers(), printers_->staleTables(), now));
}

void TForm1::setPrinterWarning(const QStringList &lines)
{
    TrayIcon1->setWarning(lines.join(QLatin1Char('\n')));
    // One line on the panel; the whole warning in its tip.
    const QString text = lines.join(QStringLiteral(" | "));
    Label4->setText(QFontMetrics(Label4->font()).elidedText(text, Qt::ElideRight, Label4->width()));
    Label4->setToolTip(text);
    Label4->setVisible(!lines.isEmpty());
}

void TForm1::FormCreate()
{
    hideToNotificationArea();
}

void TForm1::FormShow()
{
    setAddressLine(QStringLiteral("IP: ") + BuscaIP(NomePC()));
}

void TForm1::AbrirServidor1Click()
{
    TrayIcon1->hide();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TForm1::FecharServidor1Click()
{
    hideToNotificationArea();
}

void TForm1::Image2Click()
{
    hideToNotificationArea();
}

void TForm1::FecharServidor2Click()
{
    endApplication();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The main window: closing it ends the application.
    event->accept();
    endApplication();
}

void TForm1::hideToNotificationArea()
{
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->show();
}

void TForm1::endApplication()
{
    // Ends the event loop after the current event. Not quit(): that first
    // asks every window to close, and the stand-in for the icon refuses.
    QCoreApplication::exit(0);
}

void TForm1::setAddressLine(const QString &text)
{
    Label2->setText(text);
    Label2->adjustSize();
    Label2->move(AddressLineRight - Label2->width(), 108);
}

} // namespace comanda::app
