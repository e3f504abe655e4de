/*
 * Plays misbehaving clients against the running server and turns what it did into one verdict. run
 * sends two oversized batches through RpcClient, then keeps a raw socket whose answers are left
 * unread, and sorts the text it gets back from each into failures or details. The wording carries
 * the verdict: a batch holds when its answer contains the limit's text, the unread socket when its
 * text begins with "held". That last test counts calls that succeed elsewhere, so it needs the
 * tablets at work on the same RunControl.
 */
#include "LoadPlayerHostile.h"

#include "RpcClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

namespace comanda::load {

namespace {

constexpr qint64 MiB = 1024 * 1024;
// What the never-reading client offers, and the most the server may take
// of it (its 4 MiB of answers read ahead and the sockets' buffers).
constexpr qint64 Offered = 256 * MiB;
constexpr qint64 MostTaken = 48 * MiB;
constexpr qint64 MostGrowth = 64 * MiB;

QByteArray batchOf(const QByteArray &entry, qsizetype count)
{
    QByteArray line(1, '[');
    // The exact length: n entries, n - 1 commas, the bracket before and the two bytes after. Eight
    // million entries "1" make 2 x 8,000,000 + 2 = 16,000,002 bytes.
    line.reserve((entry.size() + 1) * count + 2);
    for (qsizetype i = 0; i < count; ++i)
        line += (i > 0 ? "," : "") + entry;
    return line + "]\n";
}

QByteArray authenticateLine(const RunControl &control)
{
    return R"({"jsonrpc":"2.0","id":0,"method":"Session.Authenticate","params":[")" + control.accessKey.toUtf8() + "\"]}\n";
}

} // namespace

void HostileClients::run(const RunControl &control)
{
    QStringList failures;
    QStringList details;
    for (const bool authenticated : {false, true}) {
        const QString answer = giantBatch(control, authenticated);
        const QLatin1String limit =
            authenticated ? QLatin1String("at most 1000") : QLatin1String("at most 64 KiB before authentication");
        (answer.contains(limit) ? details : failures)
            << QStringLiteral("giant batch %1 authentication: %2").arg(authenticated ? "after" : "before", answer);
    }
    const QString reading = neverReading(control);
    (reading.startsWith(QLatin1String("held")) ? details : failures) << reading;
    result = {QStringLiteral("giant batches refused; a never-reading client not read from, memory bounded, others served"),
              failures.isEmpty() ? CheckResult::Held : CheckResult::Failed,
              (failures.isEmpty() ? details : failures).join(QStringLiteral("; "))};
}

QString HostileClients::giantBatch(const RunControl &control, bool authenticated)
{
    // 8,000,000 entries before authentication (16 MB, refused at 64 KiB); 150,000 discover calls after.
    const QByteArray line =
        authenticated ? batchOf(R"({"jsonrpc":"2.0","id":1,"method":"rpc.discover"})", 150000) : batchOf("1", 8000000);
    client::RpcClient client;
    try {
        client.connectTo(QStringLiteral("127.0.0.1"), control.port);
        if (authenticated)
            client.authenticate(control.accessKey);
        // An answer that is no JSON object or holds no error gives an empty text. That lacks the
        // limit's wording, so run counts a batch that was accepted as a failure.
        const QJsonObject answer = QJsonDocument::fromJson(client.sendRaw(line, 120000)).object();
        return answer.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    } catch (const client::RpcError &error) {
        return QStringLiteral("failed: %1").arg(error.message);
    }
}

QString HostileClients::neverReading(const RunControl &control)
{
    QTcpSocket socket;
    socket.setReadBufferSize(64 * 1024); // what the client does not read stays in the network
    socket.connectToHost(QStringLiteral("127.0.0.1"), control.port);
    if (!socket.waitForConnected(5000))
        return QStringLiteral("never-reading client: cannot connect");
    const qint64 before = serverMemory();
    // One call is 16,461 bytes, so the 64 of them make 1,053,504, a little over 1 MiB.
    const QByteArray calls = QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":[")")
                                 .append(QByteArray(16384, 'x'))
                                 .append("\"]}\n")
                                 .repeated(64);
    socket.write(authenticateLine(control));
    qint64 offered = 0;
    while (offered < Offered) {
        // Refilled only below 1 MiB, so the client's own queue stays near 2 MiB at most instead of
        // holding the whole offer.
        if (socket.bytesToWrite() < MiB) {
            socket.write(calls);
            offered += calls.size();
        }
        if (!socket.waitForBytesWritten(1000))
            break; // nothing taken for a second
    }
    // What Qt still queues has not left the client; bytes waiting in the system's socket buffers
    // count as taken.
    const qint64 taken = offered - socket.bytesToWrite();
    const long servedBefore = control.successfulCalls.load();
    QThread::msleep(2000);
    const long served = control.successfulCalls.load() - servedBefore;
    const qint64 growth = serverMemory() - before;
    // Only after the memory was read, since closing the connection lets the server give up the
    // answers it holds for it.
    socket.abort();
    const bool held = taken < MostTaken && growth < MostGrowth && served > 0;
    return QStringLiteral(
               "%1: never-reading client: %2 MiB taken of %3 MiB offered, server RSS %4%5 MiB while it waits, %6 calls "
               "served meanwhile")
        .arg(held ? "held" : "FAILED")
        .arg(static_cast<double>(taken) / MiB, 0, 'f', 1)
        .arg(static_cast<double>(offered) / MiB, 0, 'f', 1)
        .arg(growth < 0 ? "" : "+")
        .arg(static_cast<double>(growth) / MiB, 0, 'f', 1)
        .arg(served);
}

} // namespace comanda::load
