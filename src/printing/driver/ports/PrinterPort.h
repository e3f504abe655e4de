#pragma once

#include "printing/driver/PrinterProfile.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

namespace comanda::printing {

// Where a printer's bytes go: a network socket, a file, a device file, a
// serial port or a spooler queue. The driver opens it for a transmission and
// closes it right after; errors raise comanda::Error with the port layer's
// message.
class PrinterPort {
public:
    // Time limit for connecting a network port and for writing to a network
    // or serial port.
    static constexpr std::chrono::milliseconds Timeout{3000};

    virtual ~PrinterPort() = default;

    // Checks the port when the driver is activated; the port is then open
    // until the end of the first transmission.
    virtual void activate() { open(); }

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray &data) = 0;
    virtual void close() = 0;

    // True when the printer can answer through this port (a network or a
    // serial printer); files, device files and spooler queues cannot.
    virtual bool canRead() const { return false; }
    // Waits up to `timeout` for bytes from the printer on the open port and
    // returns what came, empty when nothing came in time. Raises
    // comanda::Error with the port's message when the connection is lost.
    // Only for ports that canRead().
    virtual QByteArray read(std::chrono::milliseconds timeout);
    // Drops whatever the printer sent that was not read yet.
    virtual void discardInput() {}
    // True when a write returns only once the document is printed (a
    // spooler queue waits for its job to be completed).
    virtual bool confirmsWrites() const { return false; }
    // The printer as the port's own errors name it ("TCP:host:port", the
    // serial port as the station gives it); empty when the port has no
    // name of its own (the driver then uses the port text).
    virtual QString printerName() const { return QString(); }

    // True when the printer keeps its initialisation between transmissions
    // (a serial line stays the same connection); otherwise every
    // transmission starts with the initialisation.
    virtual bool keepsInitialisation() const { return false; }
};

// The port a port text names (docs/printers.md lists the forms), tried in
// this order, prefixes and the ".TXT" ending in any letter case:
//   "*"                        the spooler's default printer (CUPS)
//   "TCP:host[:port]"          network printer, port 9100 by default
//   "RAW:name"                 a spooler printer by name
//   "PREVIEW:folder"           a preview station: pictures of what it receives
//                              (see PreviewPortMaker below)
//   "*.TXT", "FILE:path"       a file, deleted at activation, appended to
//   "LPTn"                     the parallel device /dev/lp(n-1)
//   "COMn", "\\.\COMn"         the serial device /dev/ttyS(n-1)
//   "\\.\name", /dev/tty*, /dev/pts/*, /dev/serial/*, /dev/rfcomm*
//                              serial devices, at `baud`, 8N1, no flow control
//   other /dev/ paths          device files such as /dev/usb/lp0
//   "USB...", "DLL..."         vendor libraries: not available here
//   an installed spooler printer's name, in any letter case
//   a text with "\": "\\host\share" cannot be reached from this server;
//                    any other such text is a file name
// Anything else, the empty text included, raises "Porta não definida".
// Nothing is opened here; raises when a spooler printer cannot be found.
// `model` and `codePage` are the printer's model and the code page the
// driver prints in; only a preview port uses them, to read the bytes back.
std::unique_ptr<PrinterPort> createPrinterPort(const QString &porta, int baud, const PrinterProfile &model = plainTextProfile(),
                                               int codePage = 852);

// Makes the port of a preview station ("PREVIEW:folder", the folder as
// given). Preview ports paint pictures, which needs Qt's GUI module; the
// driver does without it, so a program that offers preview stations installs
// the maker once at its start (printing/preview/PreviewPrinterPort.h). Until
// then the form raises "Porta %s não suportada neste programa".
using PreviewPortMaker = std::unique_ptr<PrinterPort> (*)(const QString &folder, const PrinterProfile &model, int codePage);
void setPreviewPortMaker(PreviewPortMaker maker);

// The port text as the driver keeps it: a port beginning with "COM" or "LPT"
// (in any letter case) in capitals, any other text as it is.
QString normalizedPortName(const QString &porta);

} // namespace comanda::printing
