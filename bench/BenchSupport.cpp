/*
 * Gives the benchmarks both sides of a comparison and the tools to measure them. A child program
 * creates a temporary database, and the server under test is started with its path. LineEcho and
 * FloorServer answer lines over loopback as floors, the first on a Qt event loop, the second with
 * a blocking thread per connection. LineClient sends a line and waits for the answer, while
 * timeIt, median and percentile turn calls into figures. Both floors take a free port during
 * construction, so port() is valid as soon as the object exists.
 */
#include "BenchSupport.h"

#include "ChildProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::bench {

BenchDatabase::BenchDatabase(bool demo)
{
    path_ = dir_.filePath(QStringLiteral("bench.fdb"));
    QStringList args{path_};
    if (demo)
        args << QStringLiteral("--demo");
    const child::ProgramResult create =
        child::runProgram(QStringLiteral(COMANDA_DB_DIR "/create-database"), args, std::chrono::minutes(2));
    // A program that never started has no meaningful exit code, so both are checked; the child's
    // output goes into the exception.
    if (!create.started || create.exitCode != 0)
        throw std::runtime_error("create-database failed: " + create.output.toStdString());
}

namespace {

server::ServerOptions benchOptions(const QString &databasePath)
{
    server::ServerOptions options;
    // Port 0 lets the system choose a free port, so callers must ask BenchServer::port() for the
    // real one.
    options.port = 0;
    options.module.database = {databasePath, QStringLiteral("SYSDBA"), QStringLiteral("bench")};
    options.accessKey = BenchServer::AccessKey;
    return options;
}

} // namespace

BenchServer::BenchServer(const QString &databasePath) : server_(benchOptions(databasePath)) {}

LineEcho::LineEcho()
{
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // The context lives on the thread, so it is deleted there once the event loop ends, and the
    // QTcpServer goes with it as its child.
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    // The server must be created on the thread whose event loop serves it. The blocking call holds
    // the constructor until the lambda has run, so port_ is set before anyone can read it.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            server_ = new QTcpServer(context_);
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (QTcpSocket *socket = server_->nextPendingConnection()) {
                    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                        // One readyRead can bring several lines, or only part of one; a partial
                        // line stays in the socket's buffer until its line feed arrives.
                        while (socket->canReadLine())
                            socket->write(socket->readLine());
                    });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

LineEcho::~LineEcho()
{
    thread_.quit();
    // The thread must have ended before the QThread member is destroyed.
    thread_.wait();
}

namespace {

// 127.0.0.1 at a port (0: any free one).
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

FloorServer::FloorServer(FloorAnswerMaker makeAnswer) : makeAnswer_(std::move(makeAnswer))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // The order matters: bind to port 0 picks the port, and getsockname then writes it into
    // address, from which port_ is taken.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listenFd_, 1024) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("the floor server cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FloorServer::~FloorServer()
{
    // Set before the shutdown, so that when accept fails the loop sees the flag and ends instead
    // of trying again.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    // The acceptor has been joined, so the list can no longer grow. Shutting the sockets down
    // wakes threads blocked in read; the descriptors are closed only after the joins, so no number
    // is reused while a thread still holds it.
    for (const int fd : connectionFds_)
        ::shutdown(fd, SHUT_RDWR);
    for (auto &t : connections_)
        t.join();
    for (const int fd : connectionFds_)
        ::close(fd);
}

void FloorServer::acceptLoop()
{
    while (!stopping_) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connectionFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FloorServer::serve(int fd)
{
    // Made here rather than in the acceptor, so whatever the answer holds is created on this
    // connection's thread, before its first read.
    const FloorAnswer answer = makeAnswer_();
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, got);
        qsizetype end;
        // A read need not end at a line: "a\nb" answers "a\n" and keeps "b" for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray out = answer(pending.left(end + 1));
            pending.remove(0, end + 1);
            if (::write(fd, out.constData(), static_cast<size_t>(out.size())) != out.size())
                return;
        }
    }
}

double timeIt(int iterations, const std::function<void()> &body)
{
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i)
        body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50.0);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // The index is cut to a whole number and capped at the last value: with 10 values, 50 picks
    // index 5, the upper of the middle two, 95 picks index 9, and 100 would give 10 but is capped
    // at 9.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size())));
    return values[index];
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, so 2560 pages of 4096 bytes give 10485760. An
    // unreadable file gives 0.
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

LineClient::LineClient(quint16 port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const int one = 1;
    // The limit applies to each blocking send or receive, not to a round trip as a whole.
    const timeval patience{30, 0};
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0
        || ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0
        || ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience) != 0)
        throw std::runtime_error("a bench tablet cannot connect to port " + std::to_string(port));
}

LineClient::~LineClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray LineClient::roundTrip(const QByteArray &line)
{
    for (qsizetype sent = 0; sent < line.size();) {
        // A send may take only part of the line, hence the loop; MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, line.constData() + sent, static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return QByteArray();
        sent += n;
    }
    qsizetype end;
    while ((end = pending_.indexOf('\n')) < 0) {
        char buffer[16384];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return QByteArray();
        pending_.append(buffer, got);
    }
    QByteArray answer = pending_.left(end + 1);
    pending_.remove(0, end + 1);
    return answer;
}

QByteArray requestLine(const QString &method, const QJsonValue &params)
{
    QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                {QStringLiteral("id"), 1},
                                                {QStringLiteral("method"), method},
                                                {QStringLiteral("params"), params}})
                          .toJson(QJsonDocument::Compact);
    // Compact JSON holds no raw line feed, as those inside strings are escaped, so the one added
    // here is the only one and ends the request.
    return line + '\n';
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    // A name given last, without a value, yields the fallback; a value that is not a number yields
    // 0.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

} // namespace comanda::bench
