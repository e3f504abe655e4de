/*
 * Writes a printer's bytes to a plain file or a device file. activate() removes an existing plain
 * file before opening, while a later open() only appends, so the transmissions that follow one
 * activation collect in the same file.
 */
#include "common/Error.h"
#include "printing/driver/ports/PrinterPorts.h"

namespace comanda::printing {

FilePrinterPort::FilePrinterPort(const QString &path, const QString &name, Kind kind) : name_(name), kind_(kind), file_(path) {}

void FilePrinterPort::activate()
{
    if (kind_ == Kind::File && file_.exists() && !file_.remove())
        throw Error(QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString()));
    open();
}

void FilePrinterPort::open()
{
    // A device is never created: a missing one is a port that is not there.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
        | (kind_ == Kind::Device ? QIODevice::ExistingOnly : QIODevice::OpenMode());
    if (file_.open(mode))
        return;
    if (kind_ == Kind::Device)
        throw Error(QStringLiteral("Porta %1 não acessível").arg(name_));
    throw Error(QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString()));
}

bool FilePrinterPort::isOpen() const
{
    return file_.isOpen();
}

void FilePrinterPort::write(const QByteArray &data)
{
    // Unbuffered mode passes the bytes straight to the system, so a full disk shows here as a
    // short count or -1, not later at close().
    if (file_.write(data) != data.size())
        throw Error(QStringLiteral("%1: %2").arg(name_, file_.errorString()));
}

void FilePrinterPort::close()
{
    file_.close();
}

} // namespace comanda::printing
