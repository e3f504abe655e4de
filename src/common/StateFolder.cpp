/*
 * Chooses the folder for files the server writes, and reads or creates the access key file.
 * Reading tells a missing file, which gives an empty text, from an unusable one, which throws;
 * creating refuses a name already taken.
 */
#include "common/StateFolder.h"

#include "common/Error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace comanda {

QString stateFolder(const QSettings &settings, const QString &settingsFile)
{
    if (const QString named = settings.value(QStringLiteral("server/state-folder")).toString(); !named.isEmpty())
        return QDir::cleanPath(named);
    // Of "/a:/b" only "/a" is used; an unset variable gives an empty text and falls through.
    if (const QString fromUnit = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0); !fromUnit.isEmpty())
        return QDir::cleanPath(fromUnit);
    return QFileInfo(settingsFile).absolutePath();
}

QString accessKeyFile(const QString &stateFolder)
{
    return QDir(stateFolder).filePath(QStringLiteral("access-key"));
}

QString readAccessKeyFile(const QString &file)
{
    QFile keyFile(file);
    if (!keyFile.exists())
        return {};
    if (!keyFile.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The access key file %1 cannot be read: %2").arg(file, keyFile.errorString()));
    // At most 4096 bytes are read, and trimming drops the line feed that createAccessKeyFile adds.
    QString key = QString::fromUtf8(keyFile.read(4096)).trimmed();
    if (key.isEmpty())
        throw Error(QStringLiteral("The access key file %1 holds no key").arg(file));
    return key;
}

QString createAccessKeyFile(const QString &file)
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The count is in 32-bit words: 32 bytes are 8 words, and 64 characters in hexadecimal.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QByteArray key = bytes.toHex();

    // Owner-only from its creation, and never through a link or over a file
    // that appeared meanwhile.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A folder that could not be made is reported here too, as the open then fails.
    if (fd < 0)
        throw Error(
            QStringLiteral("The access key cannot be stored in %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray line = key + '\n';
    // A short write counts as a failure, and so does an error reported only on closing.
    const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // The file is this call's own, as O_EXCL succeeded. Left behind, a partial key could be
        // read later, and its name would block another attempt.
        QFile::remove(file);
        throw Error(QStringLiteral("The access key cannot be stored in %1").arg(file));
    }
    return QString::fromLatin1(key);
}

} // namespace comanda
