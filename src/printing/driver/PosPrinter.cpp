/*
 * Turns tagged text into the bytes of one printer model and carries them through a port,
 * optionally asking the printer for its status and a confirmation. Text passes through Traduzir,
 * then transmit, which wraps send with closing the port and resetting the state after a failure.
 * Confirmed printing calls send and the ask methods itself, because the port has to stay open to
 * read the answers. The operations share port_, which exists only between Ativar and Desativar,
 * and initialised_, which decides whether send puts the initialisation in front.
 */
#include "printing/driver/PosPrinter.h"

#include "common/Error.h"
#include "printing/driver/CodePage.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/driver/TagTranslator.h"
#include "printing/driver/ports/PrinterPort.h"

namespace comanda::printing {

namespace {

// Every line break of the text, CR LF or a lone LF, as the model's line feed.
QByteArray withLineFeeds(const QByteArray &text, const QByteArray &lineFeed)
{
    // The reserved size counts each LF as replaced by lineFeed; a CR LF needs no more than that.
    // With a lone 0x0A as line feed, "a\r\nb\nc" becomes "a\nb\nc".
    QByteArray out;
    out.reserve(text.size() + text.count('\n') * (lineFeed.size() - 1));
    qsizetype pos = 0;
    for (qsizetype lf = text.indexOf('\n'); lf >= 0; lf = text.indexOf('\n', pos)) {
        // The test lf > pos keeps at(lf - 1) from reading before the text when it starts with LF.
        // A CR without LF behind it stays in the text.
        const qsizetype end = lf > pos && text.at(lf - 1) == '\r' ? lf - 1 : lf;
        out.append(QByteArrayView(text).sliced(pos, end - pos));
        out.append(lineFeed);
        pos = lf + 1;
    }
    out.append(QByteArrayView(text).sliced(pos));
    return out;
}

QString joinedLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

PosPrinter::PosPrinter(int codePage, PauseClock &clock) : clock_(clock), profile_(&plainTextProfile())
{
    setPaginaDeCodigo(codePage);
}

PosPrinter::~PosPrinter()
{
    Desativar();
}

void PosPrinter::setPorta(const QString &porta)
{
    porta_ = normalizedPortName(porta);
}

void PosPrinter::setBaud(int baud)
{
    if (baud < MinBaud || baud > MaxBaud)
        throw Error(QStringLiteral("Valor deve estar na faixa de %1 a %2. Informado: %3").arg(MinBaud).arg(MaxBaud).arg(baud));
    baud_ = baud;
}

bool PosPrinter::setModelo(const QString &name)
{
    const PrinterProfile *profile = findPrinterProfile(name);
    if (!profile)
        return false;
    // Points into the static profile table, so the driver does not own it and it stays valid
    // between calls.
    profile_ = profile;
    return true;
}

void PosPrinter::setPaginaDeCodigo(int codePage)
{
    CodePage::forNumber(codePage); // raises for a code page we cannot print
    codePage_ = codePage;
}

void PosPrinter::Ativar()
{
    // The old port is closed before the new one is checked, since both may name the same device.
    // port_ is set only after activate() succeeds, so a failure leaves the driver inactive.
    Desativar();
    auto port = createPrinterPort(porta_, baud_, *profile_, codePage_);
    port->activate();
    port_ = std::move(port);
    initialised_ = false;
}

void PosPrinter::Desativar() noexcept
{
    if (port_ && port_->isOpen())
        port_->close();
    port_.reset();
    initialised_ = false;
}

void PosPrinter::requireActive() const
{
    if (!port_)
        throw Error(QStringLiteral("Impressora não está ativa"));
}

QByteArray PosPrinter::Traduzir(const QString &text)
{
    // The model may replace the requested page: 852 on ppEscBematech gives 850. send() makes the
    // same choice for the initialisation, so the bytes match the table selected in the printer.
    const CodePage &codePage = CodePage::forNumber(profile_->codePageFor(codePage_));
    TagTranslator translator(*profile_, columns_, font_, alignment_, tagsInFreeText_);
    // Line breaks are replaced before the tags become commands, so a 0x0A byte inside a command is
    // not mistaken for a line break.
    return translator.translate(withLineFeeds(codePage.encode(text), profile_->lineFeed));
}

void PosPrinter::Imprimir(const QString &text)
{
    requireActive();
    transmit(Traduzir(text));
}

void PosPrinter::Imprimir(const QStringList &lines)
{
    Imprimir(joinedLines(lines));
}

bool PosPrinter::RespondeEstado() const
{
    return port_ && port_->canRead() && profile_->statusAnswers == PrinterProfile::StatusAnswers::EscPos;
}

Delivery PosPrinter::ImprimirConfirmando(const QStringList &lines, AnswerMode mode, const AnswerTimes &times)
{
    requireActive();
    // Cleared first, so that a document sent without asking does not show the status of an earlier
    // one.
    lastStatus_.reset();
    // An empty document is the initialisation alone, which prints nothing.
    const QByteArray data =
        lines.isEmpty() ? profile_->initialisationFor(profile_->codePageFor(codePage_)) : Traduzir(joinedLines(lines));
    if (mode == AnswerMode::Skip || !RespondeEstado()) {
        transmit(data);
        return port_->confirmsWrites() ? Delivery::Confirmed : Delivery::NotAsked;
    }
    Delivery delivery = Delivery::Confirmed;
    try {
        if (!port_->isOpen())
            port_->open();
        lastStatus_ = askStatus(times.status);
        if (!lastStatus_ && mode != AnswerMode::Ask)
            throw PrinterError(QStringLiteral("Impressora %1: offline").arg(printerName()), false);
        if (lastStatus_ && !lastStatus_->ready())
            throw PrinterError(QStringLiteral("Impressora %1: %2").arg(printerName(), lastStatus_->cause()), false);
        // Only Ask mode gets here without a status, as the other asking modes raised above.
        // transmit() closes the port itself, hence the direct return.
        if (!lastStatus_) {
            transmit(data);
            return Delivery::Unanswered;
        }
        if (mode == AnswerMode::StatusOnly) {
            transmit(data);
            return Delivery::StatusFine;
        }
        delivery = sendConfirmed(data, times);
    } catch (...) {
        closePort();
        initialised_ = false;
        throw;
    }
    closePort();
    return delivery;
}

std::optional<char> PosPrinter::ask(const QByteArray &request, bool (*isAnswer)(char), std::chrono::milliseconds timeout)
{
    // Drops bytes left from earlier requests, which could otherwise pass as this answer. The
    // request goes straight to the port, so initialised_ is not touched.
    port_->discardInput();
    port_->write(request);
    return awaitAnswer(isAnswer, timeout);
}

std::optional<char> PosPrinter::awaitAnswer(bool (*isAnswer)(char), std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all reads, so unrelated bytes do not prolong the wait: if one arrives
    // after 400 ms of 1500, the next read gets at most 1100. A zero timeout returns empty without
    // reading.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (auto left = timeout; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) {
        for (const char byte : port_->read(left)) {
            if (isAnswer(byte))
                return byte;
        }
    }
    return std::nullopt;
}

std::optional<PrinterStatus> PosPrinter::askStatus(std::chrono::milliseconds timeout)
{
    using namespace escpos;
    // Each request has its own timeout, so four of them at 1500 ms can take almost 6 seconds.
    // Silence on the first one ends the round; later missing answers are handed to statusFrom() as
    // empty.
    const std::optional<char> printer = ask(realTimeStatusRequest(1), isRealTimeStatusAnswer, timeout);
    if (!printer)
        return std::nullopt;
    const std::optional<char> paper = ask(realTimeStatusRequest(4), isRealTimeStatusAnswer, timeout);
    std::optional<char> offlineCause;
    std::optional<char> errorCause;
    // The cause is asked only of a printer that reports itself offline, and the error details only
    // if that cause reports an error.
    if (reportsOffline(*printer)) {
        offlineCause = ask(realTimeStatusRequest(2), isRealTimeStatusAnswer, timeout);
        if (offlineCause && reportsError(*offlineCause))
            errorCause = ask(realTimeStatusRequest(3), isRealTimeStatusAnswer, timeout);
    }
    return statusFrom(*printer, offlineCause, errorCause, paper);
}

// The document and the confirmation request go out in one write; from the
// first byte on, a failure leaves the document perhaps on paper.
Delivery PosPrinter::sendConfirmed(const QByteArray &data, const AnswerTimes &times)
{
    try {
        port_->discardInput();
        send(data + escpos::paperSensorRequest());
        const std::optional<char> answer = awaitAnswer(escpos::isPaperSensorAnswer, times.confirmation);
        if (answer && escpos::paperSensorReportsPaperEnd(*answer))
            throw PrinterError(QStringLiteral("Impressora %1: sem papel").arg(printerName()), true);
        if (answer)
            return Delivery::Confirmed;
        // No confirmation came, so the status decides: ready counts as printed, anything else
        // raises with its cause, or with a general text if the printer stays silent.
        const std::optional<PrinterStatus> status = askStatus(times.status);
        if (status && status->ready()) {
            lastStatus_ = status;
            return Delivery::StatusFine;
        }
        const QString cause = status ? status->cause() : QStringLiteral("impressão não confirmada");
        throw PrinterError(QStringLiteral("Impressora %1: %2").arg(printerName(), cause), true);
    } catch (const PrinterError &) {
        // Passed on as it is to keep its own mayHavePrinted flag; other errors, such as a failed
        // write, are wrapped below with the flag set.
        throw;
    } catch (const Error &e) {
        throw PrinterError(e.message(), true);
    }
}

QString PosPrinter::printerName() const
{
    const QString name = port_ ? port_->printerName() : QString();
    return name.isEmpty() ? porta_ : name;
}

void PosPrinter::PularLinhas(int n)
{
    requireActive();
    // All lines go out in one transmission. With n = 3 and the line feed CR LF that is 9 bytes; n
    // of zero or less leaves the data empty and sends nothing.
    QByteArray data;
    for (int i = 0; i < n; ++i)
        data += ' ' + profile_->lineFeed;
    transmit(data);
}

void PosPrinter::CortarPapel(bool Parcial)
{
    requireActive();
    transmit(Parcial ? profile_->partialCut : profile_->fullCut);
    // Starts after the bytes are written and the port is closed; if the transmission raises, there
    // is no pause.
    clock_.pause(CutPause);
}

void PosPrinter::AbrirGaveta(int n)
{
    requireActive();
    // Any n other than 2 selects drawer 1. A model without a command for drawer 2, such as
    // ppEscBematech, sends nothing but still pauses.
    transmit(n == 2 ? profile_->drawer2 : profile_->drawer1);
    clock_.pause(DrawerPause);
}

void PosPrinter::transmit(const QByteArray &data)
{
    // Returns before send(), so an empty command neither opens the port nor uses up the pending
    // initialisation.
    if (data.isEmpty())
        return;
    try {
        send(data);
    } catch (...) {
        closePort();
        // send() sets the flag before it writes, so after a failure it may be wrong; clearing it
        // makes the next transmission initialise again.
        initialised_ = false;
        throw;
    }
    closePort();
}

void PosPrinter::send(const QByteArray &data)
{
    QByteArray out;
    if (!initialised_) {
        const QByteArray initialisation = profile_->initialisationFor(profile_->codePageFor(codePage_));
        // An empty document in ImprimirConfirmando is the initialisation itself and must not go
        // out twice. For code page 852 on ppEscElgin these are the bytes 1B 32 1B 74 12.
        if (!data.contains(initialisation))
            out = initialisation;
        initialised_ = true;
    }
    out += data;
    if (!port_->isOpen())
        port_->open();
    port_->write(out);
}

void PosPrinter::closePort() noexcept
{
    // Needs an existing port_; callers have passed requireActive() first.
    port_->close();
    if (!port_->keepsInitialisation())
        initialised_ = false;
}

} // namespace comanda::printing
