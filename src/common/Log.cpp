/*
 * Sends Qt's messages to one process-wide sink, which installLog sets up before it registers
 * writeMessage as the handler. The handler writes each message as it comes, escaping nothing, so
 * foreign text has to pass through logText before it is logged.
 */
#include "Log.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace comanda {

namespace {

// The log is one for the whole process: its destination and its lock.
struct LogSink {
    std::mutex mutex;
    std::unique_ptr<QFile> file;
    bool verbose = false;
};

// Built on first use, which the language makes safe when several threads arrive at once.
LogSink &sink()
{
    static LogSink instance;
    return instance;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info ";
    case QtWarningMsg:
        return "warn ";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "info ";
}

void writeMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    LogSink &s = sink();
    if (type == QtDebugMsg && !s.verbose)
        return;
    // The three values are filled in by one call, so a "%1" inside the message stays as it is.
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                     QLatin1String(levelName(type)), message)
                                .toUtf8();
    // One lock spans both writes, so lines stay whole and have the same order in both outputs.
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    if (s.file) {
        s.file->write(line);
        s.file->flush();
    }
}

QString escaped(QChar c)
{
    switch (c.unicode()) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        // Two digits are a minimum: escape gives "\x1b", the line separator "\x2028".
        return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
}

} // namespace

QString logText(QStringView text, qsizetype limit)
{
    // The limit counts characters before escaping, so 300 line feeds come out as 600 characters.
    const QStringView shown = text.first(std::min(text.size(), limit));
    QString out;
    out.reserve(shown.size() + 16);
    for (const QChar c : shown) {
        // C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += escaped(c);
        else
            out += c;
    }
    if (shown.size() < text.size())
        out += QStringLiteral("... (%1 more characters)").arg(text.size() - shown.size());
    return out;
}

void installLog(const QString &logFile, bool verbose)
{
    LogSink &s = sink();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.verbose = verbose;
        // Closes the file of an earlier call, even when no new one is named.
        s.file.reset();
        if (!logFile.isEmpty()) {
            auto file = std::make_unique<QFile>(logFile);
            if (file->open(QIODevice::Append | QIODevice::Text))
                s.file = std::move(file);
        }
    }
    qInstallMessageHandler(writeMessage);
    // Warns only after the lock is released: the handler takes the same mutex, which is not
    // recursive, and would deadlock.
    if (!logFile.isEmpty() && !s.file)
        qWarning().noquote() << QStringLiteral("log file %1 cannot be opened; logging to standard error only").arg(logFile);
}

} // namespace comanda
