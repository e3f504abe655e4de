#include "printing/kitchen/KitchenRun.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "data/FieldText.h"
#include "data/Query.h"
#include "methods/Formatting.h"
#include "printing/driver/PosPrinter.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/driver/PrinterStatus.h"
#include "printing/kitchen/KitchenTicketLayout.h"
#include "printing/report/PrintRecord.h"
#include "printing/report/ReportOutput.h"
#include "printing/run/DocumentDelivery.h"
#include "printing/run/FeedLines.h"
#include "printing/run/PlainText.h"
#include "printing/run/PrinterStation.h"

#include <QMap>
#include <chrono>
#include <mutex>

namespace comanda::printing {

namespace {

using data::ParamSpec;
using data::Query;
using namespace kitchen;

const QString ParametersSql = QStringLiteral("SELECT DIVGRUPO,SALTO1,CORTE FROM TBPARAMETROS");
const QString RequestSql = QStringLiteral("SELECT mesa FROM tbimprime");
const QString CompanySql = QStringLiteral("SELECT RAZAO FROM TBEMPRESA");
const QString RoutedStationsSql = QStringLiteral(
    "SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='NAO' AND COMPUTADOR=:p1 ORDER BY CAMINHO");
const QString SingleStationSql = QStringLiteral("SELECT * FROM TBTODOCAIXA WHERE IMPRIME='1' AND PCCAIXA='NAO' AND COMPUTADOR=:p1");
const QString GroupSql = QStringLiteral("SELECT ID FROM TBGRUPOS WHERE DESCRICAO=:p1");
const QString RoutedItemsSql = QStringLiteral(
    "SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
    "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
    "D.CODGRUPO=:p2 AND D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND ((IDPIZZA is null) or (IDPIZZA=0))");
const QString SingleItemsSql = QStringLiteral(
    "SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
    "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
    "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND ((IDPIZZA is null) or (IDPIZZA=0))");
const QString AdditionsSql = QStringLiteral(
    "SELECT P.DESCRICAO FROM TBADICIONAIS AS A INNER JOIN TBPRODUTO AS P ON P.CODIGO=A.CODIGO WHERE A.IDITEM=:p1 "
    "AND A.TIPO=:p2");
const QString MarkRowSql = QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='N' WHERE ID=:p1");
const QString RoutedNormalHalfSql = QStringLiteral(
    "SELECT D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,D.ID_VENDEDOR FROM "
    "TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE D.CODGRUPO=:p2 AND "
    "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString RoutedReducedHalfSql = QStringLiteral(
    "SELECT D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,D.ID_VENDEDOR FROM "
    "TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE D.MESA=:p1 AND "
    "D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString SingleHalfSql = QStringLiteral(
    "SELECT D.MEIAPIZZA,D.IDPIZZA,D.DETALHEITEM,G.NOME,D.ID,D.GTIN,D.PRODUTO,D.UNIDADE,D.QTDE,D.VALOR,D.TOTAL,"
    "D.ID_VENDEDOR FROM TBCOMANDA_DETALHE AS D LEFT OUTER JOIN TBVENDEDORES AS G ON G.ID=D.ID_VENDEDOR WHERE "
    "D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND IDPIZZA=:p3");
const QString MarkHalvesSql = QStringLiteral("UPDATE TBCOMANDA_DETALHE SET SEL='N' WHERE IDPIZZA=:p1");
// The rows of a table still waiting for a printer path after a failure:
// those of the groups this computer's stations on the path print (routed
// mode), every pending row of the table (single-ticket mode).
const QString RoutedWaitingSql = QStringLiteral(
    "SELECT COUNT(*) FROM TBCOMANDA_DETALHE D WHERE D.MESA=:p1 AND D.STATUS='A' AND D.SEL='S' AND D.CODGRUPO IN "
    "(SELECT G.ID FROM TBGRUPOS G INNER JOIN TBTODOCAIXA T ON T.GRUPO=G.DESCRICAO WHERE T.IMPRIME='1' AND "
    "T.PCCAIXA='NAO' AND T.COMPUTADOR=:p3 AND UPPER(T.CAMINHO)=UPPER(:p2))");
const QString SingleWaitingSql =
    QStringLiteral("SELECT COUNT(*) FROM TBCOMANDA_DETALHE WHERE MESA=:p1 AND STATUS='A' AND SEL='S'");

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}


// A pending order row as the item and second-half statements return it.
struct OrderRow {
    int id = 0;
    QString meiaPizza;
    QString detail;
    QString waiter;
    QString product;
    QVariant quantity;
};

// A ticket being composed: its lines, the record of its report rendering
// and the rows it marks printed once it has reached its printer.
struct Ticket {
    QStringList lines;
    PrintRecord record;
    QList<int> rows;      // marked by ID
    QList<int> pizzas;    // every second half of these first halves is marked (IDPIZZA)
};

// The wait after the drawer's cut line that follows a routed report.
constexpr std::chrono::milliseconds ReportDrawerWait{5000};

// The statements of the run on the session's connection, with the trace.
class Statements {
public:
    Statements(data::DatabaseConnection &connection, QList<ExecutedStatement> *trace)
        : connection_(connection), trace_(trace)
    {
    }

    // Every row of a row-returning statement (the statement is closed again).
    QList<data::Row> rows(const QString &sql, const QList<ParamSpec> &specs, const QList<QVariant> &values)
    {
        Query query(connection_, sql, specs);
        bind(query, specs, values);
        query.open();
        QList<data::Row> result;
        while (query.next())
            result << query.row();
        return result;
    }

    void execute(const QString &sql, const QList<ParamSpec> &specs, const QList<QVariant> &values)
    {
        Query query(connection_, sql, specs);
        bind(query, specs, values);
        query.execute();
    }

private:
    void bind(Query &query, const QList<ParamSpec> &specs, const QList<QVariant> &values)
    {
        for (qsizetype i = 0; i < specs.size(); ++i)
            query.setParam(specs.at(i).name, values.at(i));
        if (trace_)
            trace_->append({query.text().original(), query.paramValues()});
    }

    data::DatabaseConnection &connection_;
    QList<ExecutedStatement> *trace_;
};

const ParamSpec P1Int = ParamSpec::integer(QStringLiteral("P1"));
const ParamSpec P2Int = ParamSpec::integer(QStringLiteral("P2"));
const ParamSpec P3Int = ParamSpec::integer(QStringLiteral("P3"));
const ParamSpec P1Text = ParamSpec::text(QStringLiteral("P1"), 0);
const ParamSpec P2Text = ParamSpec::text(QStringLiteral("P2"), 0);
const ParamSpec P3Text = ParamSpec::text(QStringLiteral("P3"), 0);

// A printer path that failed in this run.
struct PathFailure {
    QString path;
    QString message;            // what the tablet receives (the backup's failure appended)
    bool backupFailed = false;
    bool raised = true;         // false while the backup printed everything the path failed to
};

class KitchenRun {
public:
    KitchenRun(const PrintContext &context, const QDateTime &now, QList<ExecutedStatement> *trace,
               std::optional<QString> onlyPath)
        : context_(context), sql_(context.connection, trace), date_(ticketDate(now)), time_(ticketTime(now)),
          onlyPath_(std::move(onlyPath))
    {
    }

    ~KitchenRun() { context_.printer.Desativar(); }

    // False when a retry found its table held by another run and did nothing.
    bool run(std::optional<int> mesa)
    {
        // From the table's lock to the end no other run prints this table. A
        // retry does not wait for it: the retry service has other tables to serve.
        std::unique_lock<std::mutex> tableLock;
        if (onlyPath_ && mesa) {
            tableLock = context_.coordinator.kitchenTableIfFree(QString::number(*mesa));
            if (!tableLock.owns_lock())
                return false;
        }
        readParameters();
        nmesa_ = mesa ? QString::number(*mesa) : firstText(RequestSql);
        if (!tableLock.owns_lock())
            tableLock = context_.coordinator.kitchenTable(nmesa_);
        company_ = firstText(CompanySql);
        try {
            if (divGrupo_ == QLatin1String("SIM"))
                routed();
            else
                single();
        } catch (...) {
            settleQuietly();
            throw;
        }
        settle();
        for (const PathFailure &failure : std::as_const(failures_)) {
            if (failure.raised)
                throw Error(failure.message);
        }
        return true;
    }

private:
    // --- Reading ---

    QString firstText(const QString &sql)
    {
        const QList<data::Row> rows = sql_.rows(sql, {}, {});
        return rows.isEmpty() ? QString() : data::fieldText(rows.first().value(0));
    }

    void readParameters()
    {
        const QList<data::Row> rows = sql_.rows(ParametersSql, {}, {});
        if (rows.isEmpty())
            return;
        divGrupo_ = data::fieldText(rows.first().value(QStringLiteral("DIVGRUPO")));
        salto_ = data::fieldText(rows.first().value(QStringLiteral("SALTO1")));
        cutModeSim_ = data::fieldText(rows.first().value(QStringLiteral("CORTE"))) == QLatin1String("SIM");
        if (salto_.isEmpty())
            salto_ = QStringLiteral("0");
        noteFeedLineCount(salto_);
    }

    // The table number for the statements; raises when the text is none.
    int table() const { return strictToInt(nmesa_); }

    QList<PrinterStation> stations(const QString &sql)
    {
        QList<PrinterStation> result;
        for (const data::Row &r : sql_.rows(sql, {P1Text}, {context_.computerName}))
            result << printerStation(r);
        return result;
    }

    static OrderRow orderRow(const data::Row &r)
    {
        const int meia = r.indexOf(QStringLiteral("MEIAPIZZA"));
        return OrderRow{r.value(QStringLiteral("ID")).toInt(), meia >= 0 ? data::fieldText(r.value(meia)) : QString(),
                        data::fieldText(r.value(QStringLiteral("DETALHEITEM"))), data::fieldText(r.value(QStringLiteral("NOME"))),
                        data::fieldText(r.value(QStringLiteral("PRODUTO"))), r.value(QStringLiteral("QTDE"))};
    }

    QList<OrderRow> orderRows(const QString &sql, const QList<ParamSpec> &specs, const QList<QVariant> &values)
    {
        QList<OrderRow> result;
        for (const data::Row &r : sql_.rows(sql, specs, values))
            result << orderRow(r);
        return result;
    }

    QStringList additions(int id, const char *tipo)
    {
        QStringList result;
        for (const data::Row &r : sql_.rows(AdditionsSql, {P1Int, P2Text}, {id, QLatin1String(tipo)}))
            result << data::fieldText(r.value(0));
        return result;
    }

    TicketItem ticketItem(const OrderRow &row, bool halfPizza)
    {
        TicketItem item;
        item.quantity = methods::decimalText(row.quantity.toDouble());
        item.product = row.product;
        item.detail = row.detail;
        item.extras = additions(row.id, "I");
        item.removals = additions(row.id, "E");
        item.halfPizza = halfPizza;
        return item;
    }

    // --- Composing ---

    // The report record of a printed row; `marca` is the routed station's group.
    static void addRecord(Ticket &ticket, const QVariant &quantity, const QString &description, Mode mode, const QString &marca)
    {
        QVariantMap fields{{QStringLiteral("QTDE"), quantity.toDouble()}, {QStringLiteral("DESCRICAO"), description}};
        if (mode == Mode::Routed)
            fields.insert(QStringLiteral("MARCA"), marca);
        ticket.record.append(fields);
    }

    // A first-level row with, for a half-and-half pizza, its second half.
    void process(const OrderRow &row, Mode mode, Layout layout, int grupo, const QString &marca, Ticket &ticket)
    {
        const bool meiaPizza = row.meiaPizza == QLatin1String("SIM");
        const TicketItem item = ticketItem(row, meiaPizza);
        ticket.lines << itemBlock(mode, layout, item);
        addRecord(ticket, row.quantity, reportDescription(item, 41, false), mode, marca);
        ticket.rows << row.id;
        if (!meiaPizza)
            return;
        QList<OrderRow> halves;
        if (mode == Mode::Single)
            halves = orderRows(SingleHalfSql, {P1Int, P3Int}, {table(), row.id});
        else if (layout == Layout::Normal)
            halves = orderRows(RoutedNormalHalfSql, {P1Int, P2Int, P3Int}, {table(), grupo, row.id});
        else
            halves = orderRows(RoutedReducedHalfSql, {P1Int, P3Int}, {table(), row.id});
        if (!halves.isEmpty()) {
            const TicketItem half = ticketItem(halves.first(), true);
            ticket.lines << halfBlock(layout, half);
            addRecord(ticket, halves.first().quantity, reportDescription(half, layout == Layout::Reduced ? 32 : 41, true),
                      mode, marca);
        }
        ticket.pizzas << row.id;
    }

    TicketHeading heading(const QList<OrderRow> &rows, const QString &group) const
    {
        return TicketHeading{nmesa_, date_, time_, rows.isEmpty() ? QString() : rows.first().waiter, group, company_};
    }

    // --- Printing ---

    void markPrinted(const Ticket &ticket)
    {
        for (int id : ticket.rows)
            sql_.execute(MarkRowSql, {P1Int}, {id});
        for (int id : ticket.pizzas)
            sql_.execute(MarkHalvesSql, {P1Int}, {id});
    }

    bool reportOutput() const { return context_.settings.kitchenOutput == QLatin1String("report"); }

    QVariantMap reportHeader(const TicketHeading &heading) const
    {
        return {{QStringLiteral("mesa"), heading.table}, {QStringLiteral("grupo"), heading.group},
                {QStringLiteral("data"), heading.date},  {QStringLiteral("hora"), heading.time},
                {QStringLiteral("garcom"), heading.waiter}, {QStringLiteral("empresa"), heading.company}};
    }

    // Holds the printer at `path` (already held when it is the same path).
    void holdPrinter(const QString &path)
    {
        if (printerLock_.owns_lock() && heldPath_ == path)
            return;
        releasePrinter();
        printerLock_ = context_.coordinator.printer(path);
        heldPath_ = path;
    }

    void releasePrinter()
    {
        context_.printer.Desativar();
        if (printerLock_.owns_lock())
            printerLock_.unlock();
        heldPath_.clear();
    }

    void setUp(const PrinterStation &station)
    {
        CarregaConfigImpressao(context_.printer, station.caminho, station.gaveta, station.velocidade, !cutModeSim_);
    }

    // --- Modes ---

    void routed()
    {
        QList<PrinterStation> list = stations(RoutedStationsSql);
        if (onlyPath_) {
            list.removeIf([&](const PrinterStation &station) { return !samePath(station.caminho, *onlyPath_); });
            if (list.isEmpty())
                served_ << *onlyPath_;   // the path prints no kitchen ticket any more
        }
        QStringList headedPaths;   // printer paths that have received a header ("SIM" cut mode)
        try {
            for (qsizetype i = 0; i < list.size(); ++i) {
                const PrinterStation &station = list.at(i);
                if (printStation(station, headedPaths))
                    printedOnPath_ = station;
                if (i + 1 == list.size() || list.at(i + 1).caminho != station.caminho)
                    endPath(station.caminho);
            }
        } catch (...) {
            cutAfterFailure();
            throw;
        }
    }

    // A station's ticket of its group's pending rows; true when one went to
    // the station's POS printer.
    bool printStation(const PrinterStation &station, QStringList &headedPaths)
    {
        const QList<data::Row> group = sql_.rows(GroupSql, {P1Text}, {station.grupo});
        const int grupo = group.isEmpty() ? 0 : group.first().value(0).toInt();
        if (grupo == 0)
            throw AbortError();

        const QList<OrderRow> rows = orderRows(RoutedItemsSql, {P2Int, P1Int}, {grupo, table()});
        if (rows.isEmpty())
            return false;
        const Layout layout = layoutFor(station.reduzido);
        // A path that failed in this run sends its tickets, each whole, to its backup.
        const bool headed = cutModeSim_ && headedPaths.contains(station.caminho) && !failed(station.caminho);
        if (cutModeSim_ && !headed)
            headedPaths << station.caminho;
        const TicketHeading ticketHeading = heading(rows, station.grupo);
        Ticket ticket;
        ticket.lines = headed ? groupHeading(layout, station.grupo) : routedHeader(layout, ticketHeading);
        for (const OrderRow &row : rows)
            process(row, Mode::Routed, layout, grupo, station.grupo, ticket);
        ticket.lines << trailer(Mode::Routed, layout, cutModeSim_, salto_);
        if (reportOutput()) {
            printRoutedReport(station, ticket, ticketHeading);
            return false;
        }
        return deliverTicket(station, ticket, Mode::Routed);
    }

    // After the last station of a printer path: in the "SIM" cut mode the
    // path's paper is fed and cut once when it printed anything in the run.
    // A path that failed after it printed is still cut, quietly (the
    // printer set up again when the failure left it inactive). Otherwise a
    // failing cut fails the path; its rows are marked already.
    void endPath(const QString &path)
    {
        const std::optional<PrinterStation> last = std::move(printedOnPath_);
        printedOnPath_.reset();   // a cut that fails is not tried again
        if (cutModeSim_ && last && failed(last->caminho)) {
            cutQuietly(*last);
        } else if (cutModeSim_ && last) {
            try {
                feedAndCut();
            } catch (const Error &e) {
                noteFailure(path, e.message());
            }
        }
        releasePrinter();
        if (!failed(path))
            served_ << path;
    }

    void feedAndCut()
    {
        const int feeds = feedLines(salto_);
        for (int n = 0; n < feeds; ++n)
            context_.printer.PularLinhas(1);
        context_.printer.CortarPapel(false);
    }

    // A run that fails after the current path printed in the "SIM" cut mode
    // (a later group that does not exist, a later station's printer) still
    // feeds and cuts that path's paper, so its tickets are not left on an
    // uncut strip under the next ones. A printer the failure left inactive
    // is set up again as its last station had it. Failing to cut changes
    // nothing: the run's own error is what goes back.
    void cutAfterFailure() noexcept
    {
        if (cutModeSim_ && printedOnPath_)
            cutQuietly(*printedOnPath_);
    }

    void cutQuietly(const PrinterStation &station) noexcept
    {
        try {
            holdPrinter(station.caminho);
            if (!context_.printer.Ativo())
                setUp(station);
            feedAndCut();
        } catch (...) {
        }
    }

    // --- Delivering a ticket ---

    bool failed(const QString &path) const { return failures_.contains(path.toUpper()); }

    // Reports a failure of the printer at `path` and keeps the run's first
    // one for the path.
    void noteFailure(const QString &path, const QString &message)
    {
        context_.coordinator.reportFailure(path, message);
        if (!failed(path))
            failures_.insert(path.toUpper(), PathFailure{path, message});
    }

    // The last error of the printer at `path` when a tablet's run is not to
    // wait on it: the board knows it to be failing, and the retry service is
    // what tries it again. A retry tries it.
    std::optional<QString> knownFailure(const QString &path) const
    {
        if (onlyPath_)
            return std::nullopt;
        return context_.coordinator.statusBoard().failure(path);
    }

    // Sets the printer at `path` up as the station says and prints the
    // ticket there, as one confirmed document when the printer answers.
    // A printer known to be failing is not tried (nor waited for when
    // another run holds it): its last error is returned instead.
    std::optional<QString> printOn(const PrinterStation &station, const QString &path, const QStringList &lines, Mode mode)
    {
        if (std::optional<QString> known = knownFailure(path))
            return known;
        holdPrinter(path);
        if (std::optional<QString> known = knownFailure(path)) {   // it failed while this run waited for it
            releasePrinter();
            return known;
        }
        PrinterStation target = station;
        target.caminho = path;
        setUp(target);
        QStringList document = lines;
        if (mode == Mode::Routed && context_.printer.Modelo().plainText && !cutModeSim_)
            document << QStringLiteral("\x1bm");
        if (mode == Mode::Single && cutModeSim_) {
            const int feeds = feedLines(salto_);
            for (int n = 0; n < feeds; ++n)
                document << QString(38, QLatin1Char(' '));
        }
        deliverDocument(context_, path, document);
        return std::nullopt;
    }

    // After a printed ticket: a routed ticket is cut unless the "SIM" cut
    // mode keeps its own printer (and the path held) for the path's next
    // group and its final feed and cut; a backup printer's ticket is fed
    // and cut at once. The single ticket is never cut.
    void finishTicket(Mode mode, bool onBackup)
    {
        if (mode == Mode::Routed && !cutModeSim_)
            context_.printer.CortarPapel(false);
        else if (mode == Mode::Routed && onBackup)
            feedAndCut();
        if (mode == Mode::Single || !cutModeSim_ || onBackup)
            releasePrinter();
    }

    // Prints a ticket on its station's printer, or, when that fails (or
    // failed earlier in the run, or is known to be failing), on the backup
    // printer of the path with a line naming the printer it was meant for.
    // A ticket whose earlier attempt may have reached the paper opens with
    // the reprint line. Its rows are marked once it printed; otherwise they
    // stay pending and the table waits for the printer's retry. True when
    // it went to the station's own printer.
    bool deliverTicket(const PrinterStation &station, const Ticket &ticket, Mode mode)
    {
        const QString &path = station.caminho;
        KitchenBacklog &backlog = context_.coordinator.kitchenBacklog();
        const QStringList reprint =
            backlog.mayHavePrinted(nmesa_, path, ticket.rows) ? QStringList{ReprintLine} : QStringList();
        bool mayHavePrinted = false;
        const bool failedBefore = failed(path);
        if (!failedBefore) {
            try {
                const std::optional<QString> known = printOn(station, path, reprint + ticket.lines, mode);
                if (!known)
                    return markAndFinish(ticket, path, mode, false);
                failures_.insert(path.toUpper(), PathFailure{path, *known});
            } catch (const Error &e) {
                if (path.isEmpty())
                    throw;   // no printer at all: nothing to report or retry
                mayHavePrinted = isMayHavePrinted(e);
                noteFailure(path, e.message());
            }
        }
        if (!printOnBackup(station, ticket, mode, failedBefore, mayHavePrinted ? QStringList{ReprintLine} : reprint, mayHavePrinted))
            backlog.failed(nmesa_, path, ticket.rows, mayHavePrinted);
        return false;
    }

    // The ticket of a failing path on the backup printer the settings name
    // for it, unless that failed in this run; the retry service then
    // watches the failing printer. True when it printed there.
    bool printOnBackup(const PrinterStation &station, const Ticket &ticket, Mode mode, bool failedBefore,
                       const QStringList &reprint, bool &mayHavePrinted)
    {
        const QString &path = station.caminho;
        const QString backup = backupPrinterFor(context_.settings, path);
        PathFailure &failure = failures_[path.toUpper()];
        if (backup.isEmpty() || failure.backupFailed)
            return false;
        std::optional<QString> backupError;
        try {
            backupError = printOn(station, backup, reprint + backupLines(path) + ticket.lines, mode);
        } catch (const Error &e) {
            mayHavePrinted = mayHavePrinted || isMayHavePrinted(e);
            context_.coordinator.reportFailure(backup, e.message());
            backupError = e.message();
        }
        if (backupError) {
            failure.backupFailed = true;
            failure.raised = true;
            failure.message = withBackupFailure(failure.message, *backupError);
            return false;
        }
        if (!failedBefore)
            failure.raised = false;   // the tablet's order is on paper
        context_.coordinator.kitchenBacklog().watch(path, station.gaveta, station.velocidade);
        markAndFinish(ticket, backup, mode, true);
        return true;
    }

    static bool isMayHavePrinted(const Error &e)
    {
        const auto *printerError = dynamic_cast<const PrinterError *>(&e);
        return printerError && printerError->mayHavePrinted();
    }

    // The ticket printed at `path`: its rows are marked, then it is cut
    // (a failing cut fails that path; the rows stay marked).
    bool markAndFinish(const Ticket &ticket, const QString &path, Mode mode, bool onBackup)
    {
        markPrinted(ticket);
        try {
            finishTicket(mode, onBackup);
        } catch (const Error &e) {
            noteFailure(path, e.message());
            releasePrinter();
        }
        return true;
    }

    // --- The end of the run ---

    // Tells the backlog and the board how the printer paths of the run
    // ended: a path served without failure has nothing of the table waiting
    // any more; a failed one has the rows the database still marks pending.
    void settle()
    {
        for (const QString &path : std::as_const(served_)) {
            context_.coordinator.kitchenBacklog().done(nmesa_, path);
            context_.coordinator.statusBoard().setWaiting(path, nmesa_, 0);
        }
        for (const PathFailure &failure : std::as_const(failures_)) {
            const int waiting = waitingRows(failure.path);
            if (waiting == 0)
                context_.coordinator.kitchenBacklog().done(nmesa_, failure.path);
            context_.coordinator.statusBoard().setWaiting(failure.path, nmesa_, waiting);
        }
    }

    // Settling after a failure that ends the run must not hide that failure.
    void settleQuietly() noexcept
    {
        try {
            settle();
        } catch (...) {
        }
    }

    int waitingRows(const QString &path)
    {
        const QList<data::Row> rows = divGrupo_ == QLatin1String("SIM")
            ? sql_.rows(RoutedWaitingSql, {P1Int, P2Text, P3Text}, {table(), path, context_.computerName})
            : sql_.rows(SingleWaitingSql, {P1Int}, {table()});
        return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
    }

    // The report rendering of a routed ticket on the station's printer
    // (printReport holds the printer itself), then the drawer's cut line.
    void printRoutedReport(const PrinterStation &station, const Ticket &ticket, const TicketHeading &ticketHeading)
    {
        printReport(context_, ReportTemplates::OrdemCozinha, station.caminho, ticket.record, reportHeader(ticketHeading));
        markPrinted(ticket);
        AbreGaveta(context_.settings.drawerPort);
        context_.clock.pause(ReportDrawerWait);
    }

    void single()
    {
        const QList<PrinterStation> list = stations(SingleStationSql);
        const PrinterStation station = list.isEmpty() ? PrinterStation{} : list.first();
        if (onlyPath_ && !samePath(station.caminho, *onlyPath_)) {
            served_ << *onlyPath_;   // the path prints no kitchen ticket any more
            return;
        }
        const Layout layout = layoutFor(station.reduzido);
        const QList<OrderRow> rows = orderRows(SingleItemsSql, {P1Int}, {table()});
        if (onlyPath_ && rows.isEmpty()) {
            served_ << station.caminho;   // a retry prints no empty ticket
            return;
        }

        const TicketHeading ticketHeading = heading(rows, QString());
        Ticket ticket;
        ticket.lines = singleTicketHeader(layout, ticketHeading);
        for (const OrderRow &row : rows)
            process(row, Mode::Single, layout, 0, QString(), ticket);
        ticket.lines << trailer(Mode::Single, layout, cutModeSim_, salto_);
        if (reportOutput()) {
            printReport(context_, ReportTemplates::OrdemCozinhaS, station.caminho, ticket.record, reportHeader(ticketHeading));
            markPrinted(ticket);
            return;
        }
        if (station.plainText())
            ticket.lines = withoutTags(ticket.lines, plainTextTags());
        deliverTicket(station, ticket, Mode::Single);
        if (!failed(station.caminho))
            served_ << station.caminho;
    }

    const PrintContext &context_;
    Statements sql_;
    const QString date_;
    const QString time_;

    QString divGrupo_;                        // UsaGrupodeImpressao
    QString salto_ = QStringLiteral("0");     // SALTO
    bool cutModeSim_ = false;                 // SemCorteeCabecalho
    QString nmesa_;                           // NMESA
    QString company_;                         // RazaoSocialEmpresa

    const std::optional<QString> onlyPath_;   // a retry: only the stations of this printer path

    std::unique_lock<std::mutex> printerLock_;
    QString heldPath_;
    std::optional<PrinterStation> printedOnPath_;    // the current path's last station that printed a ticket
    QStringList served_;                      // printer paths the run finished without failure
    QMap<QString, PathFailure> failures_;     // by upper-case path
};

} // namespace

void runKitchenOrders(const PrintContext &context, std::optional<int> mesa, const QDateTime &now,
                      QList<ExecutedStatement> *trace)
{
    KitchenRun run(context, now, trace, std::nullopt);
    run.run(mesa);
}

bool retryKitchenOrders(const PrintContext &context, int mesa, const QString &path, const QDateTime &now)
{
    KitchenRun run(context, now, nullptr, path);
    return run.run(mesa);
}

} // namespace comanda::printing
