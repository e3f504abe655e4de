/*
 * Builds the ESC/POS status requests, decodes the one-byte answers with bit masks and folds up to
 * four of them into one fault with its text. The sending and receiving is left to the callers:
 * nothing here does I/O or keeps state. An answer that was not given counts as having no bit set,
 * so it adds no fault of its own.
 */
#include "printing/driver/PrinterStatus.h"

namespace comanda::printing {

QString PrinterStatus::cause() const
{
    switch (fault) {
    case Fault::None:
        return QString();
    case Fault::Offline:
        return QStringLiteral("offline");
    case Fault::CoverOpen:
        return QStringLiteral("tampa aberta");
    case Fault::PaperEnd:
        return QStringLiteral("sem papel");
    case Fault::CutterError:
        return QStringLiteral("offline (erro no cortador)");
    case Fault::UnrecoverableError:
        return QStringLiteral("offline (erro irrecuperável)");
    case Fault::RecoverableError:
        return QStringLiteral("offline (erro recuperável)");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new fault has no text.
    return QString();
}

namespace escpos {

namespace {

constexpr char DLE = 0x10, EOT = 0x04, GS = 0x1D;

// One set bit of the mask is enough: 0x20 alone matches RollPaperEnd (0x60). A missing byte gives
// false.
bool has(std::optional<char> byte, unsigned bits)
{
    return byte && (static_cast<unsigned char>(*byte) & bits) != 0;
}

// DLE EOT 1.
constexpr unsigned Offline = 0x08;
// DLE EOT 2.
constexpr unsigned CoverOpen = 0x04, PaperEndStop = 0x20, ErrorOccurred = 0x40;
// DLE EOT 3.
constexpr unsigned CutterError = 0x08, UnrecoverableError = 0x20, RecoverableError = 0x40;
// DLE EOT 4.
constexpr unsigned RollPaperNearEnd = 0x0C, RollPaperEnd = 0x60;
// GS r 1.
constexpr unsigned SensorPaperEnd = 0x0C;

// The first match wins, so an answer with both 0x08 and 0x20 set is a cutter error. Without a
// cause the fault stays plain Offline.
PrinterStatus::Fault errorFault(std::optional<char> errorCause)
{
    using Fault = PrinterStatus::Fault;
    if (has(errorCause, CutterError))
        return Fault::CutterError;
    if (has(errorCause, UnrecoverableError))
        return Fault::UnrecoverableError;
    if (has(errorCause, RecoverableError))
        return Fault::RecoverableError;
    return Fault::Offline;
}

} // namespace

QByteArray realTimeStatusRequest(int n)
{
    // The array has no terminating zero, so sizeof is exactly the three bytes to send.
    const char request[] = {DLE, EOT, static_cast<char>(n)};
    return QByteArray(request, sizeof request);
}

QByteArray paperSensorRequest()
{
    const char request[] = {GS, 'r', 1};
    return QByteArray(request, sizeof request);
}

bool isRealTimeStatusAnswer(char byte)
{
    // The mask 0x93 picks bits 0, 1, 4 and 7. 0x1A passes (0x1A & 0x93 = 0x12) and, with bit 3
    // set, reports offline.
    return (static_cast<unsigned char>(byte) & 0x93) == 0x12;
}

bool isPaperSensorAnswer(char byte)
{
    // A late real-time answer such as 0x12 fails on bit 4, so it cannot pass for the confirmation
    // of a document.
    return (static_cast<unsigned char>(byte) & 0x90) == 0;
}

bool reportsOffline(char printerStatus)
{
    return has(printerStatus, Offline);
}

bool reportsError(char offlineCause)
{
    return has(offlineCause, ErrorOccurred);
}

bool paperSensorReportsPaperEnd(char byte)
{
    return (static_cast<unsigned char>(byte) & SensorPaperEnd) != 0;
}

PrinterStatus statusFrom(char printer, std::optional<char> offlineCause, std::optional<char> errorCause,
                         std::optional<char> paperSensor)
{
    using Fault = PrinterStatus::Fault;
    PrinterStatus status;
    const bool offline = has(printer, Offline);
    // The offline cause counts only while the printer says it is offline, but the roll sensor's
    // paper end counts even when it is online. With 0x1A and a cause of 0x36, both cover and paper
    // stop are set, and the cover is reported.
    if (offline && has(offlineCause, CoverOpen))
        status.fault = Fault::CoverOpen;
    else if (has(paperSensor, RollPaperEnd) || (offline && has(offlineCause, PaperEndStop)))
        status.fault = Fault::PaperEnd;
    else if (offline && has(offlineCause, ErrorOccurred))
        status.fault = errorFault(errorCause);
    else if (offline)
        status.fault = Fault::Offline;
    // Set independently of the fault, so it can accompany a paper end or a ready printer.
    status.paperNearEnd = has(paperSensor, RollPaperNearEnd);
    return status;
}

} // namespace escpos

} // namespace comanda::printing
