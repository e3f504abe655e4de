/*
 * Turns a port text into the port object that will carry the bytes, and holds the write and read
 * helpers shared by the socket and serial ports. createPrinterPort() tests the forms one after
 * another and the first match wins, so moving a test can change what an existing text means. The
 * helpers report failure only by their result; the port that calls them reads its device's error
 * and raises it.
 */
#include "printing/driver/ports/PrinterPort.h"

#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"

#include <atomic>

namespace comanda::printing {

namespace {

const QString DeviceWindowsPrefix = QStringLiteral("\\\\.\\");

bool startsWithIgnoringCase(const QString &text, QLatin1StringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// The number after a prefix such as "COM" or "LPT" ("COM3", "LPT1:"); 0 when
// there is none.
int portNumber(const QString &porta, qsizetype prefixLength)
{
    QString digits = porta.mid(prefixLength);
    if (digits.endsWith(QLatin1Char(':')))
        digits.chop(1);
    bool ok = false;
    const int n = digits.toInt(&ok);
    // "COM3" and "LPT3:" give 3. "COM", "COMX" and "COM0" give 0, which callers take as no number,
    // since ports count from 1.
    return ok && n > 0 ? n : 0;
}

bool isSerialDevicePath(const QString &path)
{
    for (const QLatin1StringView prefix : {QLatin1StringView("/dev/tty"), QLatin1StringView("/dev/pts/"),
                                           QLatin1StringView("/dev/serial/"), QLatin1StringView("/dev/rfcomm")}) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

// "COMn" is the host's n-th serial device; a "\\.\" name is a device name.
QString serialDevicePath(const QString &porta)
{
    if (isSerialDevicePath(porta))
        return porta;
    // With the prefix gone, "\\.\COM10" is read as "COM10" and becomes /dev/ttyS9. A name without
    // a usable number keeps its text: "\\.\ttyUSB0" becomes /dev/ttyUSB0.
    const QString name = porta.startsWith(DeviceWindowsPrefix) ? porta.mid(DeviceWindowsPrefix.size()) : porta;
    if (startsWithIgnoringCase(name, QLatin1StringView("COM"))) {
        if (const int n = portNumber(name, 3))
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return QStringLiteral("/dev/") + name;
}

std::unique_ptr<PrinterPort> tcpPort(const QString &address)
{
    QString host = address;
    quint16 port = 9100;
    // The text is split only when what follows the last colon fits a 16-bit number: "cozinha:9101"
    // gives host "cozinha" and port 9101, while "cozinha" alone keeps port 9100.
    if (const qsizetype colon = address.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        bool ok = false;
        const quint16 given = address.mid(colon + 1).toUShort(&ok);
        if (ok) {
            host = address.left(colon);
            port = given;
        }
    }
    return std::make_unique<TcpPrinterPort>(host, port);
}

// Null until a maker is installed. Atomic, so a port can be created on one thread while another
// installs the maker.
std::atomic<PreviewPortMaker> previewPortMaker{nullptr};

} // namespace

void setPreviewPortMaker(PreviewPortMaker maker)
{
    previewPortMaker = maker;
}

bool writeWithinTimeout(QIODevice &device, const QByteArray &data)
{
    if (device.write(data) != data.size())
        return false;
    // write() may only have queued the bytes, so this waits for the queue to drain. The limit
    // starts again with each wait: a slow printer that keeps taking data may need longer than
    // Timeout in all.
    while (device.bytesToWrite() > 0) {
        if (!device.waitForBytesWritten(static_cast<int>(PrinterPort::Timeout.count())))
            return false;
    }
    return true;
}

QByteArray PrinterPort::read(std::chrono::milliseconds)
{
    throw Error(QStringLiteral("Porta %1 não lê respostas da impressora").arg(printerName()));
}

std::optional<QByteArray> readWithinTimeout(QIODevice &device, std::chrono::milliseconds timeout)
{
    // Bytes already buffered are returned at once. waitForReadyRead() waits for new data, so
    // without the first test an answer that had fully arrived could be waited on until the
    // timeout.
    if (device.bytesAvailable() == 0 && !device.waitForReadyRead(static_cast<int>(timeout.count())))
        return std::nullopt;
    return device.readAll();
}

QString normalizedPortName(const QString &porta)
{
    if (startsWithIgnoringCase(porta, QLatin1StringView("COM")) || startsWithIgnoringCase(porta, QLatin1StringView("LPT")))
        return porta.toUpper();
    return porta;
}

std::unique_ptr<PrinterPort> createPrinterPort(const QString &porta, int baud, const PrinterProfile &model, int codePage)
{
    using Kind = FilePrinterPort::Kind;

    if (porta == QLatin1String("*"))
        return SpoolerPrinterPort::defaultPrinter();
    if (startsWithIgnoringCase(porta, QLatin1StringView("TCP:")))
        return tcpPort(porta.mid(4));
    if (startsWithIgnoringCase(porta, QLatin1StringView("RAW:")))
        return SpoolerPrinterPort::named(porta.mid(4));
    if (startsWithIgnoringCase(porta, QLatin1StringView("PREVIEW:"))) {
        const QString folder = porta.mid(8);
        if (folder.isEmpty())
            throw Error(QStringLiteral("Porta não definida"));
        // The pointer is loaded once, so the value tested is the value called even if another
        // thread replaces the maker in between.
        if (const PreviewPortMaker make = previewPortMaker)
            return make(folder, model, codePage);
        throw Error(QStringLiteral("Porta %1 não suportada neste programa").arg(porta));
    }
    if (porta.endsWith(QLatin1StringView(".TXT"), Qt::CaseInsensitive))
        return std::make_unique<FilePrinterPort>(porta, porta, Kind::File);
    if (startsWithIgnoringCase(porta, QLatin1StringView("FILE:")))
        return std::make_unique<FilePrinterPort>(porta.mid(5), porta, Kind::File);
    if (startsWithIgnoringCase(porta, QLatin1StringView("LPT"))) {
        const int n = portNumber(porta, 3);
        // "LPT1" opens /dev/lp0. Without a number the text itself is the path, and as Kind::Device
        // never creates a file, opening it fails unless such a file exists.
        return std::make_unique<FilePrinterPort>(n ? QStringLiteral("/dev/lp%1").arg(n - 1) : porta, porta, Kind::Device);
    }
    // Must stay ahead of the general "/dev/" test, or /dev/ttyUSB0 would be written as a device
    // file without its speed being set, and ahead of the "\\" test, which also matches "\\.\COM1".
    if (startsWithIgnoringCase(porta, QLatin1StringView("COM")) || porta.startsWith(DeviceWindowsPrefix)
        || isSerialDevicePath(porta))
        return std::make_unique<SerialPrinterPort>(serialDevicePath(porta), porta, baud);
    if (porta.startsWith(QLatin1StringView("/dev/")))
        return std::make_unique<FilePrinterPort>(porta, porta, Kind::Device);
    if (startsWithIgnoringCase(porta, QLatin1StringView("USB")) || startsWithIgnoringCase(porta, QLatin1StringView("DLL")))
        throw Error(QStringLiteral("Porta %1 não suportada neste servidor: use o arquivo de dispositivo da impressora "
                                   "(como /dev/usb/lp0) ou uma fila do CUPS")
                        .arg(porta));
    // This lookup asks the spooler, so it runs only for texts that no earlier form claimed. A
    // queue whose name begins like one of those forms, such as "USB", is reached with "RAW:"
    // instead.
    if (!porta.isEmpty()) {
        if (auto spooler = SpoolerPrinterPort::installed(porta))
            return spooler;
    }
    if (porta.startsWith(QLatin1StringView("\\\\")))
        throw Error(QStringLiteral("Impressora compartilhada %1 não acessível neste servidor: instale-a como fila do CUPS "
                                   "e use o nome da fila")
                        .arg(porta));
    if (porta.contains(QLatin1Char('\\')))
        return std::make_unique<FilePrinterPort>(porta, porta, Kind::File);
    throw Error(QStringLiteral("Porta não definida"));
}

} // namespace comanda::printing
