// libFuzzer target: the request reader and dispatcher of a session. The
// input is split into lines the way a session's reader splits what a
// tablet sends (LF ends a line, a CR before it is dropped, blank lines are
// skipped), and each line is answered by RequestDispatcher::handleLine.
//
// The first byte chooses the session: even, a fresh session that has not
// shown the access key; odd, one long-lived session that has, whose module
// works on a real database (made once at start-up by db/create-database
// with the demo data in a temporary folder, every printer station printing
// to one file there). Every answer must be one JSON line of valid UTF-8, or
// nothing for notifications only; a fresh session's line that does not hold
// the key is answered with one response at most (a batch stops at its
// first error before authentication).

#include "data/DatabaseConnection.h"
#include "data/Query.h"
#include "server/LineReader.h"
#include "server/JsonRpc.h"
#include "server/RequestDispatcher.h"
#include "server/SessionState.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace comanda;

namespace {

constexpr const char *AccessKey = "fuzz-access-key";

struct Fixture {
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir folder;
    printing::RecordingPauseClock clock; // cuts and drawer pulses do not sleep
    server::ModuleConfig config;
    std::unique_ptr<server::SessionState> known;
    quint64 nextId = 1;
};

Fixture *fixture = nullptr;

void answer(server::SessionState &session, const QByteArray &line)
{
    const bool unauthenticated = !session.isAuthenticated() && !line.contains(AccessKey);
    const QByteArray response = server::RequestDispatcher::handleLine(session, line);
    if (response.isEmpty())
        return;
    if (!response.endsWith('\n') || response.count('\n') != 1)
        std::abort();
    QStringDecoder utf8(QStringDecoder::Utf8);
    utf8.decode(response);
    if (utf8.hasError())
        std::abort();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response, &error);
    if (error.error != QJsonParseError::NoError)
        std::abort();
    if (unauthenticated && doc.isArray() && doc.array().size() > 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The session's log of every failed call would only slow the fuzzer down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    fixture = new Fixture;
    fixture->app = std::make_unique<QCoreApplication>(*argc, *argv);
    const QString database = fixture->folder.filePath(QStringLiteral("fuzz.fdb"));
    QProcess create;
    create.start(QStringLiteral(COMANDA_DB_DIR "/create-database"),
                 {database, QStringLiteral("--demo"), QStringLiteral("--computer-name"), QStringLiteral("FUZZ")});
    if (!create.waitForFinished(180000) || create.exitCode() != 0) {
        std::fprintf(stderr, "create-database failed: %s\n", create.readAllStandardError().constData());
        std::abort();
    }
    fixture->config.database = {database, QStringLiteral("SYSDBA"), QString()};
    {
        // Every station prints to a plain file: print runs stay quick and need no display.
        data::DatabaseConnection connection(fixture->config.database);
        data::Query stations(connection, QStringLiteral("UPDATE TBTODOCAIXA SET CAMINHO = :p1"));
        stations.setParam(QStringLiteral("p1"), fixture->folder.filePath(QStringLiteral("printer.txt")));
        stations.execute();
    }
    fixture->config.computerName = QStringLiteral("FUZZ");
    fixture->config.clock = &fixture->clock;
    fixture->known =
        std::make_unique<server::SessionState>(0, QStringLiteral("fuzz"), QStringLiteral("fuzz"), fixture->config, AccessKey);
    fixture->known->authenticate(QLatin1String(AccessKey));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::unique_ptr<server::SessionState> fresh;
    server::SessionState *session = fixture->known.get();
    if (data[0] % 2 == 0) {
        fresh = std::make_unique<server::SessionState>(fixture->nextId++, QStringLiteral("fuzz"), QStringLiteral("fuzz"),
                                                       fixture->config, AccessKey);
        session = fresh.get();
    }
    const QByteArray input(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    server::LineReader reader;
    reader.append(input);
    while (const std::optional<QByteArray> line = reader.nextLine())
        answer(*session, *line);
    return 0;
}
