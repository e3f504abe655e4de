#pragma once

// The consistency checks of a load run, made after the server has stopped
// from the database and the bytes the printers received, and the report
// that shows them with the run's figures.

#include "LoadPlayerServer.h"
#include "LoadPlayerTablet.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

namespace comanda::load {

// What one printer received.
struct PrinterRecord {
    QString name;
    QString path; // the stations' printer path (a spooler queue's name)
    QByteArray printed;
    QByteArray lost; // arrived after the printer cut the connection
    bool downAtEnd = false;
    int connections = 0;
    std::vector<QByteArray> cutTickets; // what it printed of each connection it cut
    QByteArray confirmed; // what it printed before the print confirmations it answered
    int statusRequests = 0;
    int confirmationRequests = 0;
};

// Everything the checks look at.
struct RunRecord {
    std::vector<RowRecord> rows;
    std::vector<CheckRecord> checks;
    std::vector<CrossedAnswer> crossed;
    int badInputAnswered = 0;
    int ordersUnsettled = 0;
    std::map<QString, QString> routes; // group -> kitchen printer name
    std::vector<PrinterRecord> kitchenPrinters;
    PrinterRecord cashier;
    std::vector<StoredRow> stored;
    bool kitchenAvailable = true;
    bool checksAvailable = true;
};

struct CheckResult {
    enum State { Held, Failed, NotAvailable, Skipped };
    QString name;
    State state = Held;
    QString detail;
};

// The checks that come from the database and the printed bytes.
std::vector<CheckResult> consistencyChecks(const RunRecord &run);

// The first few of `items`, for a check's detail.
QString sampleOf(const QStringList &items);
// Held with `held` as its detail when nothing failed, else Failed with the
// failures.
CheckResult checkResult(const QString &name, const QStringList &failures, const QString &held);

// Tickets ("ORDEM PARA COZINHA") or checks ("CONFERENCIA DA MESA") in a
// printer's bytes.
int countDocuments(const QByteArray &printed, const QByteArray &title);

struct RunFigures {
    int tablets = 0;
    double seconds = 0;
    int ordersCompleted = 0;
    int killedRequests = 0;
    int serverRestarts = 0;
    qint64 serverPeakRss = 0;
    CallStats stats;
};

// Prints the figures, the printers and the checks; returns true when every
// check held (one that is not available does not fail the run).
bool printReport(const RunFigures &figures, const RunRecord &run, const std::vector<CheckResult> &checks);

} // namespace comanda::load
