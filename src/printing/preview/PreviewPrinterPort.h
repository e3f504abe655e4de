#pragma once

#include "printing/driver/PrinterProfile.h"
#include "printing/driver/ports/PrinterPort.h"

#include <QByteArray>
#include <QString>

namespace comanda::printing::preview {

// The port of a preview station, "PREVIEW:folder": a folder that keeps a
// picture of every ticket and check, in place of a printer.
//
// Each activation starts a transmission sequence, which lasts until the
// driver lets the port go (the next setup, or the end of the session). Its
// first transmission names it by the local time and the station, the
// folder's own name: "20261216-013303-123-cozinha" ("-2", "-3", ... added
// when another sequence of the same millisecond holds the name). Every
// transmission appends its bytes to NAME.bin; when the sequence ends, the
// whole of it is painted once to NAME.png (readReceipt with the printer's
// model and code page, then paintReceipt), however many transmissions (fed
// lines, cuts) it had. A sequence without transmissions leaves no files.
class PreviewPrinterPort final : public PrinterPort {
public:
    PreviewPrinterPort(const QString &folder, const PrinterProfile &model, int codePage);
    // Ends the sequence: paints its picture. A picture that cannot be
    // written is logged (the raw bytes are written already).
    ~PreviewPrinterPort() override;

    // Creates the folder when it is missing; raises "Pasta %s não pode ser
    // criada" when that fails.
    void activate() override;
    void open() override { open_ = true; }
    bool isOpen() const override { return open_; }
    // Raises the file layer's error, naming the file.
    void write(const QByteArray &data) override;
    void close() override { open_ = false; }

private:
    // Names the sequence at its first transmission.
    void claimName();
    void paint() const;
    QString rawPath() const;
    QString picturePath() const;

    QString folder_;
    QString station_;
    const PrinterProfile &model_;
    int codePage_;
    QByteArray sequence_;
    QString base_; // folder + name, without the extension
    bool open_ = false;
};

// Lets the driver make preview ports (setPreviewPortMaker). Programs that
// paint (the server, the client's preview) call it once at their start.
void installPreviewPorts();

} // namespace comanda::printing::preview
