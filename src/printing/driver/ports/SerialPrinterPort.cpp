/*
 * Drives a printer on a serial line through QSerialPort. Failures in opening, writing and reading
 * end in fail(), which closes the port, so it must be opened again before further use.
 */
#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"

namespace comanda::printing {

SerialPrinterPort::SerialPrinterPort(const QString &device, const QString &name, int baud) : name_(name), baud_(baud)
{
    port_.setPortName(device);
}

void SerialPrinterPort::fail()
{
    // The message is built before close(), which resets the device's error text.
    const QString message = port_.error() == QSerialPort::DeviceNotFoundError
        ? QStringLiteral("Porta %1 não encontrada").arg(name_)
        : QStringLiteral("%1: %2").arg(name_, port_.errorString());
    port_.close();
    throw Error(message);
}

void SerialPrinterPort::open()
{
    if (!port_.open(QIODevice::ReadWrite))
        fail();
    if (!port_.setBaudRate(baud_) || !port_.setDataBits(QSerialPort::Data8) || !port_.setParity(QSerialPort::NoParity)
        || !port_.setStopBits(QSerialPort::OneStop) || !port_.setFlowControl(QSerialPort::NoFlowControl))
        fail();
}

bool SerialPrinterPort::isOpen() const
{
    return port_.isOpen();
}

void SerialPrinterPort::write(const QByteArray &data)
{
    if (!writeWithinTimeout(port_, data))
        fail();
}

QByteArray SerialPrinterPort::read(std::chrono::milliseconds timeout)
{
    if (std::optional<QByteArray> data = readWithinTimeout(port_, timeout))
        return *std::move(data);
    // Silence within the timeout is a normal result and gives empty data; any other error counts
    // as a lost connection.
    if (port_.error() == QSerialPort::TimeoutError || port_.error() == QSerialPort::NoError)
        return {};
    fail();
}

void SerialPrinterPort::discardInput()
{
    // Old bytes may wait in the system's driver or in Qt's buffer. Left there, they would be taken
    // for the answer to the next query.
    port_.clear(QSerialPort::Input);
    port_.readAll();
}

void SerialPrinterPort::close()
{
    port_.close();
}

} // namespace comanda::printing
