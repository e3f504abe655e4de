#pragma once

#include "printing/driver/PauseClock.h"
#include "printing/driver/PrinterProfile.h"
#include "printing/driver/PrinterStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace comanda::printing {

class PrinterPort;

// How a document asks the printer what became of it.
enum class AnswerMode {
    Skip, // asks nothing: the bytes handed to the port count as printed
    Ask, // asks; a printer that does not answer prints as with Skip
    Expect, // asks; a printer that does not answer is offline
    StatusOnly, // asks the status before the document, never its confirmation
                // (a printer that answers its status but does not confirm)
};

// How long the driver waits for the printer's answers: to a status request,
// and for the confirmation after the last byte of a document.
struct AnswerTimes {
    std::chrono::milliseconds status{1500};
    std::chrono::milliseconds confirmation{8000};
};

// What became of a document the driver handed over.
enum class Delivery {
    Confirmed, // the printer said it processed it and reported no error
    Unanswered, // the printer was asked and did not answer: sent without confirmation
    NotAsked, // nothing was asked (AnswerMode::Skip, a model or a port that cannot answer)
    StatusFine, // not confirmed, but the printer's status after (or, in StatusOnly mode,
                // before) the document was fine: counted as printed
};

// The POS (receipt) printer driver: takes a text with formatting tags,
// translates the tags into the command set of the printer model, converts
// the text to the printer's code page and writes it to the port.
//
// A driver starts inactive, with the plain-text model "ppTexto", no port,
// speed 9600 and 48 columns. Set it up (CarregaConfigImpressao in
// PrinterSetup.h does it for a printer station), activate it, then print.
// The port is open only during a transmission: the first one after
// activation closes it, later ones open and close it. The model's
// initialisation goes in front of a transmission while the driver counts as
// not initialised, which is after activation and, on any port but a serial
// one, after every transmission.
//
// The font record (bold, expanded, ...) and the alignment live as long as
// the driver; only tags change them. A driver is used by one thread.
class PosPrinter {
public:
    static constexpr int MinBaud = 50;
    static constexpr int MaxBaud = 4000000;
    static constexpr int DefaultColumns = 48;
    static constexpr std::chrono::milliseconds CutPause{500};
    static constexpr std::chrono::milliseconds DrawerPause{500};

    // `codePage`: 852, 850 or 860 (raises comanda::Error otherwise). The
    // clock makes the pauses after cuts and drawer pulses; the server leaves
    // the default, which sleeps.
    explicit PosPrinter(int codePage = 852, PauseClock &clock = PauseClock::system());
    ~PosPrinter();

    PosPrinter(const PosPrinter &) = delete;
    PosPrinter &operator=(const PosPrinter &) = delete;

    // --- Setup (takes effect at the next activation) ---

    // The port text (PrinterPort.h lists the forms); "COM..." and "LPT..."
    // are kept in capitals.
    void setPorta(const QString &porta);
    const QString &Porta() const { return porta_; }

    // Serial speed. Raises "Valor deve estar na faixa de 50 a 4000000. ..."
    // outside that range, keeping the old speed.
    void setBaud(int baud);
    int Baud() const { return baud_; }

    // Chooses the model by its exact name; an unknown name keeps the model
    // and returns false.
    bool setModelo(const QString &name);
    const PrinterProfile &Modelo() const { return *profile_; }

    // The cut flag of the station's setup; the driver keeps it for the
    // printing code, no command depends on it.
    void setCortaPapel(bool corta) { cortaPapel_ = corta; }
    bool CortaPapel() const { return cortaPapel_; }

    // Characters per line of the normal font, for centered blocks.
    void setColunasFonteNormal(int columns) { columns_ = columns; }
    int ColunasFonteNormal() const { return columns_; }

    // The code page asked for: 852, 850 or 860; raises otherwise. A model
    // without that code page prints in its own first one (PrinterProfile).
    void setPaginaDeCodigo(int codePage);
    int PaginaDeCodigo() const { return codePage_; }

    // Tags typed in free text (LiteralText.h) are printed as text unless
    // this is on; control characters in free text print as spaces either way.
    void setTagsInFreeText(bool on) { tagsInFreeText_ = on; }
    bool TagsInFreeText() const { return tagsInFreeText_; }

    // --- State ---

    bool Ativo() const { return port_ != nullptr; }
    bool Inicializada() const { return initialised_; }
    const FontAttributes &Fonte() const { return font_; }
    Alignment Alinhamento() const { return alignment_; }

    // Checks the port at once (connects a network printer, opens a serial
    // port or a file, deleting an output file, finds a spooler printer) and
    // makes the driver active and not initialised. Raises "Porta não
    // definida" for a port of no known form, or the port's error.
    void Ativar();

    // Closes the port if it is open; the driver is inactive and not
    // initialised. Never raises.
    void Desativar() noexcept;

    // --- Operations (raise "Impressora não está ativa" when inactive) ---

    // Prints a text once: converted to the code page, every line break
    // (CR LF or LF) as the model's line feed, tags translated.
    void Imprimir(const QString &text);
    // Prints lines, each followed by CR LF.
    void Imprimir(const QStringList &lines);

    // Prints lines as Imprimir does, as one document the printer accounts
    // for, when the model answers status requests (PrinterProfile) and the
    // port can read its answers (PrinterPort::canRead) and `mode` is not
    // Skip:
    //   1. before the document, asks the printer's status; offline, cover
    //      open or out of paper raise PrinterError "Impressora %s: <cause>"
    //      (PrinterStatus::cause) and nothing is sent; no answer within
    //      times.status raises "Impressora %s: offline" in Expect mode and
    //      sends the document unconfirmed (Unanswered) in Ask mode;
    //   2. sends the document with the request the printer answers only
    //      once it has processed everything before it, and waits up to
    //      times.confirmation for that answer. No answer ("Impressora %s:
    //      impressão não confirmada", or the cause the status then names),
    //      an answer reporting the paper end, or a lost connection raise
    //      PrinterError with mayHavePrinted set. A missing confirmation is
    //      followed by one more status request: a printer then online,
    //      with paper and no error counts the document printed (StatusFine),
    //      so a printer that cannot confirm gets each document once.
    //   In StatusOnly mode step 2 sends the document without asking for
    //   its confirmation (StatusFine).
    // Otherwise the document is sent as Imprimir sends it (NotAsked; but
    // Confirmed through a spooler queue, whose write waits for the job to
    // be completed).
    // The port is closed at the end, as after every transmission. Empty
    // `lines` send the printer's initialisation alone, which prints
    // nothing: it asks whether the printer takes documents again.
    Delivery ImprimirConfirmando(const QStringList &lines, AnswerMode mode, const AnswerTimes &times = {});

    // The status the printer reported for the last document, when it was
    // asked (the paper near its end shows here).
    const std::optional<PrinterStatus> &lastStatus() const { return lastStatus_; }

    // True when the model answers status requests and the active port can
    // read the answers.
    bool RespondeEstado() const;

    // What Imprimir sends for a text, without the initialisation; updates
    // the font record and the alignment as printing would.
    QByteArray Traduzir(const QString &text);

    // Sends n times a blank and the model's line feed.
    void PularLinhas(int n);

    // Sends the model's full (or partial) cut, then pauses 500 ms, also when
    // the model has no cut command.
    void CortarPapel(bool Parcial = false);

    // Sends the model's pulse for drawer 1 or 2, then pauses 500 ms.
    void AbrirGaveta(int n = 1);

private:
    void requireActive() const;
    void transmit(const QByteArray &data);
    // Opens the port when it is closed and writes the data, the
    // initialisation in front while the driver counts as not initialised.
    void send(const QByteArray &data);
    void closePort() noexcept;

    // Writes a request and waits up to `timeout` for the first byte that
    // `isAnswer` accepts; other bytes are dropped.
    std::optional<char> ask(const QByteArray &request, bool (*isAnswer)(char), std::chrono::milliseconds timeout);
    std::optional<char> awaitAnswer(bool (*isAnswer)(char), std::chrono::milliseconds timeout);
    std::optional<PrinterStatus> askStatus(std::chrono::milliseconds timeout);
    // Sends the document and waits for its confirmation; StatusFine when
    // none came and the status asked then was fine.
    Delivery sendConfirmed(const QByteArray &data, const AnswerTimes &times);
    QString printerName() const;

    PauseClock &clock_;
    QString porta_;
    int baud_ = 9600;
    const PrinterProfile *profile_;
    bool cortaPapel_ = true;
    int columns_ = DefaultColumns;
    int codePage_ = 852;
    bool tagsInFreeText_ = false;
    FontAttributes font_;
    Alignment alignment_ = Alignment::Left;
    std::unique_ptr<PrinterPort> port_;
    bool initialised_ = false;
    std::optional<PrinterStatus> lastStatus_;
};

} // namespace comanda::printing
