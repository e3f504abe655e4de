#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace comanda::printing {

// A failure of the printer itself (its port, its status, its confirmation),
// as opposed to a station that cannot be set up. `mayHavePrinted` is true
// when the document's bytes had gone out before the failure, so it may be
// on paper although the printer never confirmed it.
class PrinterError : public Error {
public:
    PrinterError(const QString &message, bool mayHavePrinted) : Error(message), mayHavePrinted_(mayHavePrinted) {}

    bool mayHavePrinted() const { return mayHavePrinted_; }

private:
    bool mayHavePrinted_;
};

// True when `e` is a printer's failure after which the document may be on
// paper all the same.
inline bool mayHavePrinted(const Error &e)
{
    const auto *printerError = dynamic_cast<const PrinterError *>(&e);
    return printerError && printerError->mayHavePrinted();
}

// What a printer said of itself before a document.
struct PrinterStatus {
    enum class Fault { None, Offline, CoverOpen, PaperEnd, CutterError, UnrecoverableError, RecoverableError };

    Fault fault = Fault::None;
    bool paperNearEnd = false; // the roll sensor sees the paper near its end; printing goes on

    bool ready() const { return fault == Fault::None; }
    // The cause as the error texts name it: "sem papel", "tampa aberta",
    // "offline", "offline (erro no cortador)", ...; empty when ready.
    QString cause() const;
};

// The status protocol of ESC/POS printers: real-time status requests
// (DLE EOT n, answered at once, whatever the printer is doing) and the
// paper sensor request GS r 1, which the printer answers only once it has
// processed everything sent before it, so its answer confirms a document.
namespace escpos {

// DLE EOT n: 1 printer status, 2 offline cause, 3 error cause, 4 roll paper sensor.
QByteArray realTimeStatusRequest(int n);
// GS r 1.
QByteArray paperSensorRequest();

// A real-time status answer has bits 1 and 4 set and bits 0 and 7 clear.
bool isRealTimeStatusAnswer(char byte);
// A GS r answer has bits 4 and 7 clear (every real-time answer has bit 4 set).
bool isPaperSensorAnswer(char byte);
// DLE EOT 4 reports the paper near its end with bits 2 and 3, its end with bits 5 and 6.
// DLE EOT 1: the printer is offline (bit 3).
bool reportsOffline(char printerStatus);
// DLE EOT 2: an error stopped the printer (bit 6).
bool reportsError(char offlineCause);
// A GS r 1 answer that reports the paper end (bits 2 and 3).
bool paperSensorReportsPaperEnd(char byte);

// The status the answers to DLE EOT 1 to 4 describe; the offline and error
// causes and the paper sensor are consulted when given. The cover comes
// first, then the paper end, then an error, then being offline.
PrinterStatus statusFrom(char printer, std::optional<char> offlineCause, std::optional<char> errorCause,
                         std::optional<char> paperSensor);

} // namespace escpos

} // namespace comanda::printing
