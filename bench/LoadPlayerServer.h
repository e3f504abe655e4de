#pragma once

// The restaurant the load player runs against: a fresh database with the
// demo menu and printer stations that route the product groups to the
// player's printer listeners, and the real server executable on it.

#include "ChildProcess.h"
#include "printing/run/PrintJournal.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace comanda::load {

// A kitchen printer station: the group it prints and the printer's path.
struct KitchenStation {
    QString group; // TBGRUPOS.DESCRICAO
    QString path; // CAMINHO
    bool reduced; // REDUZIDO other than "NAO": the 38-column layout
};

// One order row as the database holds it after the run.
struct StoredRow {
    int id = 0;
    QString produto;
    int mesa = 0;
    QString status;
    QString sel;
    int idPizza = 0;
    QString detail; // DETALHEITEM
};

// One kitchen ticket as the server's print journal holds it after the run.
struct JournalTicket {
    qint64 id = 0;
    int table = 0;
    QString station; // the station's printer path
    QString printer; // the printer path it went to
    printing::PrintJournal::Outcome outcome = printing::PrintJournal::Outcome::Sending;
    QList<int> rows; // TBCOMANDA_DETALHE.ID
};

// The database file of the run, made by db/create-database with the demo
// data in `folder`. Reads and writes it only while the server is stopped
// (the embedded engine opens a file in one process at a time).
class RestaurantDatabase {
public:
    static constexpr const char *ComputerName = "LOADPC";

    explicit RestaurantDatabase(const QString &folder);

    const QString &path() const { return path_; }

    // Replaces the printer stations of the computer: the kitchen stations
    // and the cashier's printer; kitchen orders routed by group, a cut
    // after every ticket, one feed line.
    void setUpStations(const std::vector<KitchenStation> &kitchen, const QString &cashierPath);

    // A product group of its own for the products `codes` (moved from
    // theirs).
    void addGroup(int id, const QString &name, const QStringList &codes);

    // The order rows whose PRODUTO starts with `prefix`.
    std::vector<StoredRow> orderRows(const QString &prefix) const;
    int pendingCheckRequests() const;
    // The kitchen tickets of this computer in the server's print journal
    // (the file beside the database); raises comanda::Error when it
    // cannot be read.
    std::vector<JournalTicket> journalTickets() const;

    // Moves the file away so that new attachments fail, and back.
    void makeUnreachable();
    void makeReachable();
    // Moves it back if it is away.
    void ensureReachable();

private:
    QString path_;
};

// The comanda-server executable, headless, on a loopback port, logging to a
// file in the work folder. It can be killed and started again on the same
// port and database. One thread starts, kills and stops it; any thread may
// ask whether it runs and how much memory it holds.
class ServerProcess {
public:
    static constexpr const char *AccessKey = "load-player-access-key-0123456789abcdef";

    ServerProcess(QString binary, QString folder, const QString &databasePath);
    ~ServerProcess();

    quint16 port() const { return port_; }
    const QString &logPath() const { return logPath_; }

    // Starts it and waits until it listens; raises std::runtime_error when
    // it does not.
    void start();
    // SIGKILL, no goodbye.
    void kill();
    // SIGTERM and wait.
    void stop();
    bool isRunning() const { return child_.isRunning(); }
    qint64 residentBytes() const;
    int restarts() const { return starts_ - 1; }

private:
    bool launch();

    QString binary_;
    QString folder_;
    QString configPath_;
    QString logPath_;
    quint16 port_ = 0;
    int starts_ = 0;
    child::ChildProcess child_;
};

} // namespace comanda::load
