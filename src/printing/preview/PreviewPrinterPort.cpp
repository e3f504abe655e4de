/*
 * Stands in for a printer by keeping the bytes sent to it in a file and painting them as a
 * picture. The first write claims a file name, each write appends to the raw file and to a copy in
 * memory, and the destructor paints that copy. An empty base name marks a port that has received
 * nothing, and such a port leaves no files.
 */
#include "printing/preview/PreviewPrinterPort.h"

#include "common/Error.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace comanda::printing::preview {

namespace {

[[noreturn]] void fileError(const QFileDevice &file)
{
    throw Error(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
}

std::unique_ptr<PrinterPort> makePreviewPort(const QString &folder, const PrinterProfile &model, int codePage)
{
    return std::make_unique<PreviewPrinterPort>(folder, model, codePage);
}

} // namespace

// The station's name is taken from folder_, so folder_ must stay declared before station_.
// cleanPath drops a trailing slash, which would otherwise leave the name empty. The model is held
// by reference and read again in the destructor, so it must outlive the port.
PreviewPrinterPort::PreviewPrinterPort(const QString &folder, const PrinterProfile &model, int codePage)
    : folder_(QDir::cleanPath(folder)), station_(QFileInfo(folder_).fileName()), model_(model), codePage_(codePage)
{
}

PreviewPrinterPort::~PreviewPrinterPort()
{
    if (base_.isEmpty())
        return;
    // An exception leaving a destructor would end the program, so failures are logged here.
    try {
        paint();
    } catch (const Error &e) {
        qWarning().noquote() << QStringLiteral("preview %1: %2").arg(station_, e.message());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("preview %1: %2").arg(station_, QString::fromUtf8(e.what()));
    }
}

void PreviewPrinterPort::activate()
{
    if (!QDir().mkpath(folder_))
        throw Error(QStringLiteral("Pasta %1 não pode ser criada").arg(folder_));
    open();
}

void PreviewPrinterPort::claimName()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString name = station_.isEmpty() ? stamp : stamp + QLatin1Char('-') + station_;
    for (int n = 1;; ++n) {
        const QString base = QDir(folder_).filePath(n == 1 ? name : QStringLiteral("%1-%2").arg(name).arg(n));
        QFile raw(base + QStringLiteral(".bin"));
        // NewOnly makes the open fail when the file exists, so creating it also reserves the name
        // between sequences. The file stays behind empty for write to append to.
        if (raw.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            base_ = base;
            return;
        }
        // Only a name already taken is worth another number; any other failure, such as a folder
        // without write access, would repeat forever.
        if (!raw.exists())
            fileError(raw);
    }
}

void PreviewPrinterPort::write(const QByteArray &data)
{
    if (base_.isEmpty())
        claimName();
    QFile raw(rawPath());
    if (!raw.open(QIODevice::WriteOnly | QIODevice::Append) || raw.write(data) != data.size())
        fileError(raw);
    raw.close();
    // Reached only when the file took the bytes, so a transmission that failed is not in the
    // picture.
    sequence_ += data;
}

void PreviewPrinterPort::paint() const
{
    // QSaveFile puts the picture in place only on commit; a throw before that leaves no partial
    // file under the final name.
    QSaveFile picture(picturePath());
    if (!picture.open(QIODevice::WriteOnly))
        fileError(picture);
    if (!paintReceipt(readReceipt(sequence_, model_, codePage_)).save(&picture, "PNG"))
        throw Error(QStringLiteral("%1: a imagem não pôde ser gravada").arg(picture.fileName()));
    if (!picture.commit())
        fileError(picture);
}

QString PreviewPrinterPort::rawPath() const
{
    return base_.isEmpty() ? QString() : base_ + QStringLiteral(".bin");
}

QString PreviewPrinterPort::picturePath() const
{
    return base_.isEmpty() ? QString() : base_ + QStringLiteral(".png");
}

void installPreviewPorts()
{
    setPreviewPortMaker(&makePreviewPort);
}

} // namespace comanda::printing::preview
