/*
 * Talks to a network printer over a raw TCP connection, with blocking waits in place of an event
 * loop. Failures in connecting, writing and reading end in fail(), which drops the connection, so
 * open() is needed before the next use.
 */
#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"

namespace comanda::printing {

namespace {
constexpr int TimeoutMs = static_cast<int>(PrinterPort::Timeout.count());
}

TcpPrinterPort::TcpPrinterPort(const QString &host, quint16 port) : host_(host), port_(port) {}

QString TcpPrinterPort::printerName() const
{
    return QStringLiteral("TCP:%1:%2").arg(host_).arg(port_);
}

void TcpPrinterPort::fail()
{
    // Read before abort(), which closes the socket and resets its error text.
    const QString message = QStringLiteral("%1: %2").arg(printerName(), socket_.errorString());
    socket_.abort();
    throw Error(message);
}

void TcpPrinterPort::open()
{
    socket_.connectToHost(host_, port_);
    if (!socket_.waitForConnected(TimeoutMs))
        fail();
}

bool TcpPrinterPort::isOpen() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void TcpPrinterPort::write(const QByteArray &data)
{
    if (!writeWithinTimeout(socket_, data))
        fail();
}

QByteArray TcpPrinterPort::read(std::chrono::milliseconds timeout)
{
    if (std::optional<QByteArray> data = readWithinTimeout(socket_, timeout))
        return *std::move(data);
    // A timeout on a live connection only means the printer had nothing to say; otherwise the
    // connection is treated as lost.
    if (socket_.state() == QAbstractSocket::ConnectedState && socket_.error() == QAbstractSocket::SocketTimeoutError)
        return {};
    fail();
}

void TcpPrinterPort::discardInput()
{
    socket_.readAll();
}

void TcpPrinterPort::close()
{
    socket_.disconnectFromHost();
    // disconnectFromHost() lets pending bytes leave first, so the wait gives them time. The
    // abort() after it leaves the socket ready for another open().
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(TimeoutMs);
    socket_.abort();
}

} // namespace comanda::printing
