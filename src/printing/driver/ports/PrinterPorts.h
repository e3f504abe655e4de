#pragma once

// The port kinds behind PrinterPort. Only createPrinterPort() and the tests
// of one kind need them by name.

#include "printing/driver/ports/PrinterPort.h"

#include <QFile>
#include <QSerialPort>
#include <QTcpSocket>
#include <optional>

namespace comanda::printing {

// Writes all of `data` to a buffered device (a socket, a serial port),
// waiting up to PrinterPort::Timeout for each part to leave. False when the
// device fails or the time runs out.
bool writeWithinTimeout(QIODevice &device, const QByteArray &data);

// Waits up to `timeout` for bytes on a device (a socket, a serial port) and
// returns what came; nothing when nothing came: the time ran out or the
// device failed (its error tells which).
std::optional<QByteArray> readWithinTimeout(QIODevice &device, std::chrono::milliseconds timeout);

// A network printer (raw TCP, as on port 9100).
class TcpPrinterPort final : public PrinterPort {
public:
    TcpPrinterPort(const QString &host, quint16 port);

    void open() override;
    bool isOpen() const override;
    void write(const QByteArray &data) override;
    void close() override;
    bool canRead() const override { return true; }
    QByteArray read(std::chrono::milliseconds timeout) override;
    void discardInput() override;
    QString printerName() const override;

private:
    [[noreturn]] void fail();

    QString host_;
    quint16 port_;
    QTcpSocket socket_;
};

// A file or a device file, opened for appending.
class FilePrinterPort final : public PrinterPort {
public:
    enum class Kind {
        File, // deleted at activation; errors carry the file layer's text
        Device, // kept; an open failure is "Porta %s não acessível"
    };

    // `name` is the port as the station gives it, for the error texts.
    FilePrinterPort(const QString &path, const QString &name, Kind kind);

    void activate() override;
    void open() override;
    bool isOpen() const override;
    void write(const QByteArray &data) override;
    void close() override;
    QString printerName() const override { return name_; }

private:
    QString name_;
    Kind kind_;
    QFile file_;
};

// A serial printer: the given speed, 8 data bits, no parity, 1 stop bit, no
// flow control. A missing device is "Porta %s não encontrada".
class SerialPrinterPort final : public PrinterPort {
public:
    SerialPrinterPort(const QString &device, const QString &name, int baud);

    void open() override;
    bool isOpen() const override;
    void write(const QByteArray &data) override;
    void close() override;
    bool canRead() const override { return true; }
    QByteArray read(std::chrono::milliseconds timeout) override;
    void discardInput() override;
    QString printerName() const override { return name_; }
    bool keepsInitialisation() const override { return true; }

private:
    [[noreturn]] void fail();

    QString name_;
    int baud_;
    QSerialPort port_;
};

// A CUPS queue; every transmission is one job, raw unless another document
// format (a MIME type such as "application/pdf") is set.
class SpoolerPrinterPort final : public PrinterPort {
public:
    // Raises "Erro Nenhuma impressora Padrão foi detectada" when there is
    // no default printer.
    static std::unique_ptr<SpoolerPrinterPort> defaultPrinter();
    // Raises "Impressora não encontrada [%s]".
    static std::unique_ptr<SpoolerPrinterPort> named(const QString &name);
    // The installed printer of that name in any letter case; nullptr if none.
    static std::unique_ptr<SpoolerPrinterPort> installed(const QString &name);

    explicit SpoolerPrinterPort(const QString &queue);

    const QString &queue() const { return queue_; }
    void setDocumentFormat(const QByteArray &mimeType) { format_ = mimeType; }

    void open() override { open_ = true; }
    bool isOpen() const override { return open_; }
    void write(const QByteArray &data) override;
    void close() override { open_ = false; }
    QString printerName() const override { return queue_; }
    bool confirmsWrites() const override { return true; }

private:
    QString queue_;
    QByteArray format_ = QByteArrayLiteral("application/vnd.cups-raw");
    bool open_ = false;
};

} // namespace comanda::printing
