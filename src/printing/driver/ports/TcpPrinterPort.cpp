#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"

namespace comanda::printing {

namespace {
constexpr int TimeoutMs = static_cast<int>(PrinterPort::Timeout.count());
}

TcpPrinterPort::TcpPrinterPort(const QString &host, quint16 port)
    : host_(host), port_(port)
{
}

void TcpPrinterPort::fail()
{
    const QString message = QStringLiteral("TCP:%1:%2: %3").arg(host_).arg(port_).arg(socket_.errorString());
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

void TcpPrinterPort::close()
{
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(TimeoutMs);
    socket_.abort();
}

} // namespace comanda::printing
