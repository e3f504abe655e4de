/*
 * Prepares and controls what a load run works against: a demo database made by an external
 * program, and the server process pointed at it. Each database method opens its own connection for
 * the length of the call, so the object itself keeps only the path. One computer name ties the
 * parts together: it is given to the creation program, stored with each station row, used to pick
 * journal tickets and written to the server's configuration. The server's constructor only writes
 * that configuration; start() launches the process and returns once its log reports that it
 * listens.
 */
#include "LoadPlayerServer.h"

#include "data/DatabaseConnection.h"
#include "data/Query.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace comanda::load {

namespace {

data::DatabaseSettings settingsFor(const QString &path)
{
    return {path, QStringLiteral("SYSDBA"), QString()};
}

// Binding to port 0 makes the system choose an unused port. The probe releases it when it goes out
// of scope, which leaves it for the server to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

RestaurantDatabase::RestaurantDatabase(const QString &folder) : path_(QDir(folder).filePath(QStringLiteral("restaurant.fdb")))
{
    const child::ProgramResult create = child::runProgram(QStringLiteral(COMANDA_DB_DIR "/create-database"),
                                                          {path_, QStringLiteral("--demo"), QStringLiteral("--computer-name"),
                                                           QLatin1String(ComputerName), QStringLiteral("--data-folder"), folder},
                                                          std::chrono::minutes(3));
    // A program that never started and one that returned an error both end construction here, with
    // the program's output in the message.
    if (!create.started || create.exitCode != 0)
        throw std::runtime_error("create-database failed: " + create.output.toStdString());
}

void RestaurantDatabase::setUpStations(const std::vector<KitchenStation> &kitchen, const QString &cashierPath)
{
    data::DatabaseConnection connection(settingsFor(path_));
    // The old stations go first, so a second call replaces the set instead of adding to it.
    data::Query(connection, QStringLiteral("DELETE FROM TBTODOCAIXA")).execute();
    data::Query insert(connection,
                       QStringLiteral("INSERT INTO TBTODOCAIXA (COMPUTADOR, IMPRIME, PCCAIXA, CAMINHO, GRUPO, GAVETA, "
                                      "VELOCIDADE, REDUZIDO, USAGAVETA) VALUES (:pc, '1', :caixa, :caminho, :grupo, "
                                      "'ppEscPosEpson', '9600', :reduzido, 'NAO')"));
    // One insert serves every row; clearing its parameters keeps a value of the previous station
    // out of the next.
    const auto add = [&](const QString &caixa, const QString &path, const QVariant &group, bool reduced) {
        insert.clearParams();
        insert.setParam(QStringLiteral("pc"), QLatin1String(ComputerName));
        insert.setParam(QStringLiteral("caixa"), caixa);
        insert.setParam(QStringLiteral("caminho"), path);
        insert.setParam(QStringLiteral("grupo"), group);
        insert.setParam(QStringLiteral("reduzido"), reduced ? QStringLiteral("SIM") : QStringLiteral("NAO"));
        insert.execute();
    };
    for (const KitchenStation &station : kitchen)
        add(QStringLiteral("NAO"), station.path, station.group, station.reduced);
    // The cashier's row belongs to no group: the variant is null but still typed as a string.
    add(QStringLiteral("SIM"), cashierPath, QVariant(QMetaType::fromType<QString>()), false);
    data::Query(connection, QStringLiteral("UPDATE TBPARAMETROS SET DIVGRUPO='SIM', CORTE='NAO', SALTO1='1', IMPD='00'"))
        .execute();
}

void RestaurantDatabase::addGroup(int id, const QString &name, const QStringList &codes)
{
    data::DatabaseConnection connection(settingsFor(path_));
    data::Query group(connection, QStringLiteral("INSERT INTO TBGRUPOS (ID, DESCRICAO) VALUES (:id, :name)"));
    group.setParam(QStringLiteral("id"), id);
    group.setParam(QStringLiteral("name"), name);
    group.execute();
    // The group row exists before products point to it. A code that matches no product changes no
    // row.
    data::Query move(connection, QStringLiteral("UPDATE TBPRODUTO SET GRUPO = :id WHERE CODIGO = :code"));
    for (const QString &code : codes) {
        move.clearParams();
        move.setParam(QStringLiteral("id"), id);
        move.setParam(QStringLiteral("code"), code);
        move.execute();
    }
}

std::vector<StoredRow> RestaurantDatabase::orderRows(const QString &prefix) const
{
    data::DatabaseConnection connection(settingsFor(path_));
    data::Query query(connection,
                      QStringLiteral("SELECT ID, PRODUTO, MESA, STATUS, SEL, IDPIZZA, DETALHEITEM FROM TBCOMANDA_DETALHE "
                                     "WHERE PRODUTO STARTING WITH :prefix ORDER BY ID"));
    query.setParam(QStringLiteral("prefix"), prefix);
    query.open();
    std::vector<StoredRow> rows;
    while (query.next()) {
        // Fields are read by position, so this order must follow the SELECT list.
        rows.push_back({query.field(0).toInt(), query.field(1).toString(), query.field(2).toInt(), query.field(3).toString(),
                        query.field(4).toString(), query.field(5).toInt(), query.field(6).toString()});
    }
    query.close();
    return rows;
}

int RestaurantDatabase::pendingCheckRequests() const
{
    data::DatabaseConnection connection(settingsFor(path_));
    data::Query query(connection, QStringLiteral("SELECT COUNT(*) FROM TBIMPRIME1"));
    query.open();
    // COUNT(*) gives one row even for an empty table, so no requests reads as 0 and -1 means that
    // no row came back.
    const int count = query.next() ? query.field(0).toInt() : -1;
    query.close();
    return count;
}

std::vector<JournalTicket> RestaurantDatabase::journalTickets() const
{
    // The journal is a database of its own, whose location is derived from the restaurant's path.
    printing::PrintJournal journal(settingsFor(printing::PrintJournal::defaultLocation(path_)));
    std::vector<JournalTicket> tickets;
    for (const printing::PrintJournal::Sent &sent : journal.tickets(QLatin1String(ComputerName)))
        tickets.push_back({sent.id, sent.mesa, sent.station, sent.printer, sent.outcome, sent.rows});
    journal.close();
    return tickets;
}

// Later attempts to open the path find no file, while a process that already has it open keeps it:
// a rename leaves open descriptors valid.
void RestaurantDatabase::makeUnreachable()
{
    if (!QFile::rename(path_, path_ + QStringLiteral(".away")))
        throw std::runtime_error("cannot move the database away");
}

void RestaurantDatabase::makeReachable()
{
    if (!QFile::rename(path_ + QStringLiteral(".away"), path_))
        throw std::runtime_error("cannot move the database back");
}

// Goes by the file on disk, not by a flag, so it can be called whether or not the database was
// moved.
void RestaurantDatabase::ensureReachable()
{
    if (QFile::exists(path_ + QStringLiteral(".away")))
        makeReachable();
}

ServerProcess::ServerProcess(QString binary, QString folder, const QString &databasePath)
    : binary_(std::move(binary)), folder_(std::move(folder))
{
    configPath_ = QDir(folder_).filePath(QStringLiteral("comanda.ini"));
    logPath_ = QDir(folder_).filePath(QStringLiteral("server.log"));
    // Chosen once per object, so the server comes back on the same port after a kill or stop.
    port_ = freePort();
    QSettings ini(configPath_, QSettings::IniFormat);
    ini.setValue(QStringLiteral("database/path"), databasePath);
    ini.setValue(QStringLiteral("database/user"), QStringLiteral("SYSDBA"));
    ini.setValue(QStringLiteral("server/port"), port_);
    ini.setValue(QStringLiteral("server/access-key"), QLatin1String(AccessKey));
    ini.setValue(QStringLiteral("server/computer-name"), QLatin1String(RestaurantDatabase::ComputerName));
    ini.sync();
}

ServerProcess::~ServerProcess()
{
    if (isRunning())
        stop();
}

bool ServerProcess::launch()
{
    return child_.start(binary_, {QStringLiteral("--config"), configPath_, QStringLiteral("--headless")},
                        {QStringLiteral("/dev/null"), logPath_});
}

void ServerProcess::start()
{
    // Taken before the launch so that an earlier run's "listening on" does not count. With 4000
    // bytes already logged, the search begins at byte 4000; a missing log gives 0.
    const qint64 logOffset = QFileInfo(logPath_).size();
    if (!launch())
        throw std::runtime_error("cannot start " + binary_.toStdString());
    // Counts calls that got a process going, not the relaunches in the loop below.
    ++starts_;
    QDeadlineTimer deadline(30000);
    // The port stays taken for a moment after a killed server; it retries.
    while (!deadline.hasExpired()) {
        QFile log(logPath_);
        if (log.open(QIODevice::ReadOnly) && log.seek(logOffset) && log.readAll().contains("listening on"))
            return;
        if (!child_.isRunning()) {
            // A server that exits early is launched again until under two seconds remain: an exit
            // seen at 10 s is retried, one seen at 28.5 s ends the wait. A relaunch that fails
            // shows up as not running in the next round.
            if (deadline.remainingTime() < 2000)
                break;
            launch();
        }
        QThread::msleep(50);
    }
    throw std::runtime_error("the server did not start listening; see " + logPath_.toStdString());
}

void ServerProcess::kill()
{
    // SIGKILL cannot be caught, so requests under way are cut off, unlike in stop().
    child_.sendSignal(SIGKILL);
    child_.waitForExit(std::chrono::seconds(10));
}

void ServerProcess::stop()
{
    if (!child_.isRunning())
        return;
    child_.sendSignal(SIGTERM);
    // It ends after the requests under way (kitchen runs queued behind each other).
    if (!child_.waitForExit(std::chrono::minutes(5)))
        kill();
}

qint64 ServerProcess::residentBytes() const
{
    const pid_t pid = child_.processId();
    if (pid == 0)
        return 0;
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages: 5000 pages of 4096 bytes give 20480000. No
    // process or an unreadable file gives 0.
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace comanda::load
