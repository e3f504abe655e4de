/*
 * Runs a private cupsd for a test and points libcups at it. The constructor writes the
 * configuration into a temporary folder, starts the process and probes its port until it answers.
 * Only then does it set server_ and redirect libcups, so an empty server_ means that nothing was
 * redirected and failure_ holds the reason. The destructor relies on this to know what to undo,
 * and admin() needs server_ to address its commands.
 */
#include "support/CupsDaemon.h"

#include "support/FreePort.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <chrono>
#include <cups/cups.h>
#include <thread>

namespace comanda::test {

namespace {

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

CupsDaemon::CupsDaemon(const QList<Queue> &queues)
{
    // With folders given, only these are searched and not PATH, which often lacks the sbin folders
    // for ordinary users.
    const QString cupsd =
        QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (cupsd.isEmpty()) {
        failure_ = QStringLiteral("cupsd is not installed");
        return;
    }
    const QString root = dir_.path();
    for (const char *sub : {"spool", "tmp", "cache", "state", "log"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    const quint16 port = freePort();
    writeText(dir_.filePath(QStringLiteral("cupsd.conf")),
              QStringLiteral("Listen 127.0.0.1:%1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(port));
    // Every path lies under the temporary folder, since a daemon run by an ordinary user cannot
    // write to the system's own.
    writeText(dir_.filePath(QStringLiteral("cups-files.conf")),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                             "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                             "Printcap %1/printcap\nSandboxing Relaxed\n")
                  .arg(root));
    QString printers;
    for (const Queue &queue : queues) {
        const QString tag = queue.isDefault ? QStringLiteral("DefaultPrinter") : QStringLiteral("Printer");
        // The tag both opens and closes the block, as in <DefaultPrinter name> and
        // </DefaultPrinter>. The three texts are filled in by one arg() call, so a percent sign in
        // a device URI, such as "%20", is not taken for a placeholder.
        printers +=
            QStringLiteral("<%1 %2>\nDeviceURI %3\nState Idle\nAccepting Yes\n</%1>\n").arg(tag, queue.name, queue.deviceUri);
    }
    writeText(dir_.filePath(QStringLiteral("printers.conf")), printers);

    // Error output is merged in so that the failure text at the end can quote it.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground and remains this object's child, which the destructor
    // can then end.
    process_.start(cupsd,
                   {QStringLiteral("-f"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                    dir_.filePath(QStringLiteral("cups-files.conf"))});
    if (!process_.waitForStarted(5000)) {
        failure_ = QStringLiteral("cupsd could not be started: ") + process_.errorString();
        return;
    }
    for (int attempt = 0; attempt < 100 && process_.state() == QProcess::Running; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100)) {
            server_ = QStringLiteral("127.0.0.1:%1").arg(port);
            // Whether the variable existed is kept apart from its value, because one that was
            // unset must be removed again, not left empty.
            hadServerVariable_ = qEnvironmentVariableIsSet("CUPS_SERVER");
            previousServerVariable_ = qgetenv("CUPS_SERVER");
            qputenv("CUPS_SERVER", server_.toUtf8());
            cupsSetServer(server_.toUtf8().constData());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = QStringLiteral("cupsd did not start as this user: ") + QString::fromLocal8Bit(process_.readAll());
}

bool CupsDaemon::admin(const QString &command, const QStringList &arguments) const
{
    const QString program = QStandardPaths::findExecutable(command, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QProcess process;
    process.start(program, QStringList{QStringLiteral("-h"), server_} + arguments);
    // A command still running after ten seconds counts as failed, and is killed when `process` is
    // destroyed.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

CupsDaemon::~CupsDaemon()
{
    if (!server_.isEmpty()) {
        cupsSetServer(nullptr);
        if (hadServerVariable_)
            qputenv("CUPS_SERVER", previousServerVariable_);
        else
            qunsetenv("CUPS_SERVER");
    }
    if (process_.state() != QProcess::NotRunning) {
        // The daemon gets five seconds to end by itself before it is killed. Waiting here keeps it
        // from using the temporary folder while that is being removed.
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

} // namespace comanda::test
