#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace comanda::printing {

// The print attributes in force. The driver keeps one record for its whole
// life; only font tags change it.
struct FontAttributes {
    bool condensed = false;
    bool bold = false;
    bool doubleHeight = false;
    bool expanded = false; // double width
    bool underline = false;
    bool inverted = false; // white on black (reverse print)

    bool operator==(const FontAttributes &) const = default;
};

enum class Alignment { Left, Center, Right };

// One printer model's command set, as data: the bytes the driver sends for
// each purpose. An empty command sends nothing. The model names are the ones
// stations store (TBTODOCAIXA.GAVETA) and are compared exactly.
struct PrinterProfile {
    // A command that switches one attribute on and another that switches it off.
    struct Switch {
        QByteArray on;
        QByteArray off;
    };
    // The command that selects the character table of a code page.
    struct CodeTable {
        int codePage;
        QByteArray command;
    };

    QString name;
    // A plain-text model has no command bytes at all: the documents sent to
    // its stations leave their formatting tags out.
    bool plainText = false;
    QByteArray lineFeed;
    // Sent in front of the first transmission, followed by the code-table
    // command.
    QByteArray initialisation;
    // The code pages the model can print; the first one stands in for a code
    // page the model lacks.
    std::vector<CodeTable> codeTables;

    // Font commands: when printMode is set the model takes one command with
    // every attribute as a bit (printMode, then the byte); otherwise one
    // switch per attribute.
    QByteArray printMode;
    Switch bold, expanded, condensed, underline, doubleHeight;
    // White on black: a command of its own on every model, also where the
    // print mode byte carries the other attributes. Empty where the model's
    // manual gives none: the text then prints black on white.
    Switch reverse;

    QByteArray alignLeft, alignCenter, alignRight;
    QByteArray fullCut, partialCut;
    QByteArray drawer1, drawer2;

    // How the model's printers tell their status (PrinterStatus.h): not at
    // all, or by the ESC/POS real-time status and paper sensor requests.
    enum class StatusAnswers { None, EscPos };
    StatusAnswers statusAnswers = StatusAnswers::None;

    // Line width of the condensed and the expanded font, as a factor of the
    // normal font's width: columns = normal columns / factor, truncated.
    double condensedWidth = 0.75;
    double expandedWidth = 2.0;

    // The code page the model prints when asked for `wanted`: `wanted` when
    // it has a table for it, else its first table's.
    int codePageFor(int wanted) const;

    // Initialisation and code-table command for a code page of codePageFor().
    QByteArray initialisationFor(int codePage) const;

    // Characters per line for the font in force.
    int columnsFor(const FontAttributes &font, int normalColumns) const;

    // The print mode byte of the single-command style, and the attributes
    // such a byte selects (its other bits select nothing).
    static char printModeByte(const FontAttributes &font);
    static FontAttributes printModeAttributes(char byte);
};

// The model of that exact name; nullptr for any other name.
const PrinterProfile *findPrinterProfile(const QString &name);

// The model of that exact name; raises comanda::Error "Modelo %s
// desconhecido: use ..." (the model names) for any other name.
const PrinterProfile &requirePrinterProfile(const QString &name);

// "ppTexto": no command bytes at all, CR LF line ends. A new driver's model.
const PrinterProfile &plainTextProfile();

QStringList printerModelNames();

} // namespace comanda::printing
