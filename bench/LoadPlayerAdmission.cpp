/*
 * Opens raw loopback connections to the server under load and judges how it treats them: idle
 * ones, ones that drip a request, and a loop of wrong keys. A schedule method puts the start on
 * the stage's timeline, and the matching finish method turns the results into a CheckResult in
 * stage.checks. RawConnection gathers the bytes the server sent, and endingOf reads from them why
 * a connection ended. A snapshot of successfulCalls taken at the start lets each verdict also
 * demand that other calls succeeded meanwhile. The timeline's lambdas hold the object and the
 * stage by reference, so both must outlive the run.
 */
#include "LoadPlayerAdmission.h"

#include "RpcClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace comanda::load {

namespace {

// What the server lets wait for authentication at once (its default).
constexpr int MostWaiting = 256;

const char *const IdleFrom = "127.0.0.3";
const char *const SlowFrom = "127.0.0.4";
// WrongKeyLoop::finish counts log lines that spell out this same address, so the two must change
// together.
const char *const WrongKeysFrom = "127.0.0.2";

QString endingName(Ending ending)
{
    switch (ending) {
    case Ending::Open:
        return QStringLiteral("still open");
    case Ending::Answered:
        return QStringLiteral("answered");
    case Ending::Deadline:
        return QStringLiteral("closed at the deadline");
    case Ending::MadeRoom:
        return QStringLiteral("closed to make room");
    case Ending::Busy:
        return QStringLiteral("refused, server busy");
    case Ending::WrongKeys:
        return QStringLiteral("closed after three wrong keys");
    case Ending::Silent:
        return QStringLiteral("closed without a word");
    }
    // The switch has no default, so a compiler can warn when a new Ending lacks its text; this
    // return covers a value outside the enum.
    return {};
}

// The map sorts by enum value, so the parts come in the order Ending declares them. Callers that
// first read a missing ending through operator[] create it with 0, and the text then contains
// parts such as "0 answered".
QString tally(const std::map<Ending, int> &endings)
{
    QStringList parts;
    for (const auto &[ending, count] : endings)
        parts << QStringLiteral("%1 %2").arg(count).arg(endingName(ending));
    return parts.join(QStringLiteral(", "));
}

// The sessions the server holds (its status, asked as a tablet); -1 when
// it cannot be asked.
qint64 sessionsHeld(const RunControl &control)
{
    // This client holds a session itself while it asks, which is the extra one that
    // IdleConnections::finish allows for.
    client::RpcClient client;
    try {
        client.connectTo(QStringLiteral("127.0.0.1"), control.port);
        client.authenticate(control.accessKey);
        // A status without an integer sessionCount gives -1 too, the same as a failed call, and
        // finish fails its check on any negative number.
        return client.call(QStringLiteral("Server.Status")).toObject().value(QLatin1String("sessionCount")).toInteger(-1);
    } catch (const client::RpcError &) {
        return -1;
    }
}

QJsonObject errorOf(const QByteArray &line)
{
    // An empty, incomplete or non-JSON line gives an empty object here, which endingOf then reads
    // as code 0 with an empty message.
    return QJsonDocument::fromJson(line).object().value(QLatin1String("error")).toObject();
}

} // namespace

RawConnection::RawConnection(quint16 port, const char *from)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
{
    // The zeroed port lets the system choose one, while the bound address is what the server sees
    // as the peer.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally reports EINPROGRESS, which counts as opening; if the
    // handshake fails later, send or poll finds out. Any other failure marks the connection closed
    // from the start, so callers need no separate error path.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || (::connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0 && errno != EINPROGRESS))
        closed_ = true;
}

RawConnection::~RawConnection()
{
    // The descriptor is released here and nowhere else: closed_ records that the connection ended
    // but does not close the socket.
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawConnection::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    QElapsedTimer clock;
    clock.start();
    // Partial writes move `sent` forward until everything is out, an error closes the connection
    // or a second has passed. A false result therefore does not mean that nothing was sent.
    while (!closed_ && sent < bytes.size() && clock.elapsed() < 1000) {
        pollfd p{fd_, POLLOUT, 0};
        // A timeout or an interrupted wait goes back to the loop condition, where the clock
        // decides whether to go on.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error; without it
        // SIGPIPE would end the whole load player.
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
            closed_ = true;
    }
    return sent == bytes.size();
}

bool RawConnection::poll(int waitMs)
{
    if (closed_)
        return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buffer[4096];
    // Reads until the socket has nothing more, so one call gathers everything that has arrived,
    // however many buffers it takes. What was received stays after the close, which is how
    // endingOf can still read the reason.
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received_.append(buffer, n);
            continue;
        }
        // Zero bytes is the peer's orderly close, and errno is consulted only for a negative
        // result. ENOTCONN means the handshake is still under way, not that the connection ended.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN))
            closed_ = true;
        return closed_;
    }
}

Ending endingOf(const RawConnection &connection)
{
    // The error code is taken from the first line alone. Splitting an empty buffer still yields
    // one empty element, so first() is valid before anything has arrived.
    const QByteArray first = connection.received().split('\n').first();
    const QJsonObject error = errorOf(first);
    const int code = error.value(QLatin1String("code")).toInt();
    const QString message = error.value(QLatin1String("message")).toString();
    if (code == -32004)
        return message.contains(QLatin1String("waiting to authenticate")) ? Ending::MadeRoom : Ending::Busy;
    if (code == -32001 && message.contains(QLatin1String(" within ")))
        return Ending::Deadline;
    // Searched in everything received, because this text may follow the answers to earlier
    // attempts on the same connection.
    if (connection.received().contains("too many wrong keys"))
        return Ending::WrongKeys;
    // This is the id SlowClients sends. A refusal that carries it counts as an answer, so a -32001
    // without " within " in its message ends up here.
    if (first.contains("\"id\":7"))
        return Ending::Answered;
    return connection.closed() ? Ending::Silent : Ending::Open;
}

// ---- idle connections

void IdleConnections::schedule(Stage &stage)
{
    // Without connections nothing is scheduled, and finish then adds no check.
    if (count_ <= 0)
        return;
    const double d = stage.duration;
    // The memory is read before the first connection opens, so that the later reading shows what
    // these connections added. For a run of 60 s they open at 3 s, the second reading comes at 5.4
    // s and the verdict at 30 s.
    stage.timeline.add(0.05 * d, [this, &stage] {
        rssBefore_ = stage.server.residentBytes();
        for (int i = 0; i < count_; ++i)
            connections_.push_back(std::make_unique<RawConnection>(stage.server.port(), IdleFrom));
        servedBefore_ = stage.control.successfulCalls.load();
    });
    stage.timeline.add(0.05 * d + std::min(3.0, 0.04 * d), [this, &stage] { rssWith_ = stage.server.residentBytes(); });
    stage.timeline.add(0.50 * d, [this, &stage] { finish(stage); });
}

void IdleConnections::finish(Stage &stage)
{
    // The vector is emptied at the end of this method, which closes the sockets and makes a
    // further call return here without a second check.
    if (connections_.empty())
        return;
    std::map<Ending, int> endings;
    for (auto &connection : connections_) {
        // Nothing has read from these sockets since they opened; this call collects a waiting
        // refusal or close without blocking, and endingOf needs it.
        connection->poll();
        ++endings[endingOf(*connection)];
    }
    // What the server holds, as it tells: a connection still open on this
    // side may be one whose handshake the system dropped from a full listen
    // queue, which the server never saw.
    const qint64 held = sessionsHeld(stage.control);
    const long served = stage.control.successfulCalls.load() - servedBefore_;
    // Memory that shrank counts as no growth. With 1000 connections and 20 MiB more, this is about
    // 20972 bytes each, reported as 20.5 KiB.
    const double perConnection = static_cast<double>(std::max<qint64>(0, rssWith_ - rssBefore_)) / count_;
    // An idle connection sent nothing, so an answer or a wrong-key close makes no sense for it,
    // and a silent close gives no reason. Still open, deadline, made room and busy are accepted.
    const int unexplained = endings[Ending::Answered] + endings[Ending::WrongKeys] + endings[Ending::Silent];
    CheckResult check{QStringLiteral("%1 idle connections: the server holds at most %2 waiting, the rest closed with a reason, "
                                     "others served, memory bounded")
                          .arg(count_)
                          .arg(MostWaiting),
                      CheckResult::Held,
                      QStringLiteral("%1; the server holds %2 sessions (%3 tablets); %4 calls served meanwhile; server RSS %5 -> "
                                     "%6 MiB (%7 KiB per connection)")
                          .arg(tally(endings))
                          .arg(held)
                          .arg(tablets_)
                          .arg(served)
                          .arg(rssBefore_ >> 20)
                          .arg(rssWith_ >> 20)
                          .arg(perConnection / 1024.0, 0, 'f', 1)};
    // With 20 tablets the limit is 20 + 1 + 256 = 277 sessions, so 278 fail the check. Growth
    // above 1 MiB a connection fails it too.
    if (held < 0 || held > tablets_ + 1 + MostWaiting || unexplained > 0 || served == 0 || perConnection > 1024.0 * 1024.0)
        check.state = CheckResult::Failed;
    stage.checks.push_back(check);
    connections_.clear();
}

// ---- slow clients

void SlowClients::Client::run(quint16 port, int intervalMs)
{
    // The line has 81 bytes with its newline, below the 90 the constructor reckons with. In a run
    // of 60 s the interval is at most 300 ms, so the request takes about 24 s.
    const QByteArray line = R"({"jsonrpc":"2.0","id":7,"method":"TServerMethods1.EchoString","params":["slow"]})"
                            "\n";
    QElapsedTimer timer;
    timer.start();
    RawConnection connection(port, SlowFrom);
    for (qsizetype i = 0; i < line.size() && !connection.closed(); ++i) {
        connection.send(line.mid(i, 1));
        connection.poll(intervalMs);
    }
    QElapsedTimer wait;
    wait.start();
    // Once the request is out, the client waits up to 30 s for a full line or a close. A server
    // that does neither leaves the ending Open, which fails the check in finish.
    while (!connection.closed() && !connection.received().contains('\n') && wait.elapsed() < 30000)
        connection.poll(100);
    ending = endingOf(connection);
    seconds = static_cast<double>(timer.elapsed()) / 1000.0;
}

// The interval is shortened so that a request is complete before the
// server restart at 55 %.
SlowClients::SlowClients(int count, int intervalMs, double duration)
    : clients_(static_cast<size_t>(count)), intervalMs_(std::min(intervalMs, static_cast<int>(0.45 * duration * 1000.0 / 90.0)))
{
}

SlowClients::~SlowClients()
{
    // Destroying a joinable thread would terminate the program. The clients have no stop flag, so
    // this waits until each has run its course.
    for (std::thread &thread : threads_)
        if (thread.joinable())
            thread.join();
}

void SlowClients::schedule(Stage &stage)
{
    if (clients_.empty())
        return;
    stage.timeline.add(0.02 * stage.duration, [this, &stage] {
        servedBefore_ = stage.control.successfulCalls.load();
        const quint16 port = stage.server.port();
        // Each thread writes to its own element of clients_, which is never resized after
        // construction, so the references stay valid.
        for (Client &client : clients_)
            threads_.emplace_back([&client, port, interval = intervalMs_] { client.run(port, interval); });
    });
}

void SlowClients::finish(Stage &stage)
{
    // The joins come before the results are read, because the threads write ending and seconds
    // without a lock.
    for (std::thread &thread : threads_)
        thread.join();
    threads_.clear();
    if (clients_.empty())
        return;
    std::map<Ending, int> endings;
    double longest = 0;
    for (const Client &client : clients_) {
        ++endings[client.ending];
        longest = std::max(longest, client.seconds);
    }
    const int count = static_cast<int>(clients_.size());
    const long served = stage.control.successfulCalls.load() - servedBefore_;
    // Each ends: answered (the refusal of an unauthenticated call), closed
    // at the authentication deadline, or closed to make room.
    const int ended = endings[Ending::Answered] + endings[Ending::Deadline] + endings[Ending::MadeRoom] + endings[Ending::Busy];
    // Clients that ended Open, Silent or WrongKeys are missing from `ended`, so a single one fails
    // the check.
    stage.checks.push_back({QStringLiteral("%1 slow clients (a byte every %2 ms): each answered or closed in time, others served")
                                .arg(count)
                                .arg(intervalMs_),
                            ended == count && served > 0 ? CheckResult::Held : CheckResult::Failed,
                            QStringLiteral("%1, the longest after %2 s; %3 calls served meanwhile")
                                .arg(tally(endings))
                                .arg(longest, 0, 'f', 1)
                                .arg(served)});
}

// ---- wrong keys

WrongKeyLoop::~WrongKeyLoop()
{
    // The flag must be set before the join, since the loop runs until it sees it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void WrongKeyLoop::schedule(Stage &stage)
{
    if (!enabled_)
        return;
    stage.timeline.add(0.02 * stage.duration, [this, &stage] {
        servedBefore_ = stage.control.successfulCalls.load();
        thread_ = std::thread([this, port = stage.server.port()] { run(port); });
    });
}

void WrongKeyLoop::run(quint16 port)
{
    const QByteArray wrong = R"({"jsonrpc":"2.0","id":1,"method":"Session.Authenticate","params":["not-the-key"]})"
                             "\n";
    QElapsedTimer clock;
    clock.start();
    while (!stop_) {
        RawConnection connection(port, WrongKeysFrom);
        ++connections_;
        int onThis = 0;
        while (!stop_ && !connection.closed() && connection.send(wrong)) {
            // The count is taken after the send, yet no answer can slip past it: received() grows
            // only in poll, which runs below.
            const qsizetype before = connection.received().count('\n');
            while (!stop_ && !connection.closed() && connection.received().count('\n') == before)
                connection.poll(100);
            // Recounted from the whole text instead of added up, so a line of another kind, such
            // as a closing notice, is not taken for an answered key.
            onThis = static_cast<int>(connection.received().count("\"Access denied\""));
        }
        // A last read picks up a closing message that came after the final answer, before the
        // connection is classified.
        connection.poll(100);
        mostOnOneConnection_ = std::max(mostOnOneConnection_, onThis);
        attempts_ += onThis;
        const Ending ending = endingOf(connection);
        // The text is tested directly because endingOf lets the first line's error code decide
        // before it looks for this message.
        closedAfterThree_ += connection.received().contains("too many wrong keys") ? 1 : 0;
        closedWaiting_ += ending == Ending::Deadline ? 1 : 0;
        if (ending == Ending::Silent || ending == Ending::Busy)
            QThread::msleep(100); // the server restarting, or full: as a device would, try again shortly
    }
    seconds_ = static_cast<double>(clock.elapsed()) / 1000.0;
}

void WrongKeyLoop::finish(Stage &stage)
{
    // No thread means the loop was disabled or never started, and no check is added.
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
    const long served = stage.control.successfulCalls.load() - servedBefore_;
    QFile log(stage.server.logPath());
    // A log that cannot be opened gives -1, which fails the check through logLines >= 1.
    const qsizetype logLines = log.open(QIODevice::ReadOnly) ? log.readAll().count("authentication refused for 127.0.0.2") : -1;
    // Three free attempts, then pauses of 1, 2, 4 ... 32 s (63 s in all)
    // and one a minute after; the count starts afresh with every server.
    const int lives = 1 + stage.server.restarts();
    // Each server life gets the per-minute share of the whole run, which leans towards leniency.
    // In 600 s without a restart the limits are 20 attempts and 12 log lines; one restart doubles
    // them to 40 and 24.
    const double mostAttempts = lives * (10 + seconds_ / 60.0);
    const double mostLogLines = lives * (2 + seconds_ / 60.0);
    const bool held =
        mostOnOneConnection_ <= 3 && attempts_ <= mostAttempts && logLines >= 1 && logLines <= mostLogLines && served > 0;
    stage.checks.push_back(
        {QStringLiteral("a wrong-key loop: three a connection, slowed down, counted in the log, others served"),
         held ? CheckResult::Held : CheckResult::Failed,
         QStringLiteral("%1 wrong keys answered on %2 connections in %3 s (at most %4 on one; %5 closed after "
                        "the third, %6 closed at the deadline while paused); %7 log lines; %8 calls served "
                        "meanwhile")
             .arg(attempts_)
             .arg(connections_)
             .arg(seconds_, 0, 'f', 0)
             .arg(mostOnOneConnection_)
             .arg(closedAfterThree_)
             .arg(closedWaiting_)
             .arg(logLines)
             .arg(served)});
}

} // namespace comanda::load
