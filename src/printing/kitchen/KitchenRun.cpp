#include "printing/kitchen/KitchenRun.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "printing/kitchen/KitchenComposing.h"
#include "printing/kitchen/KitchenDelivery.h"
#include "printing/kitchen/KitchenReading.h"
#include "printing/report/ReportOutput.h"
#include "printing/driver/PrinterSetup.h"
#include "printing/run/PlainText.h"
#include "printing/run/TableHold.h"

#include <chrono>
#include <mutex>

namespace comanda::printing {

namespace {

using namespace kitchen;

// The wait after the drawer's cut line that follows a routed report.
constexpr std::chrono::milliseconds ReportDrawerWait{5000};

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One run: reads what to print, composes each ticket and hands it to the
// delivery, routed or single as the parameters say.
class KitchenRun {
public:
    KitchenRun(const PrintContext &context, const QDateTime &now, QList<ExecutedStatement> *trace,
               std::optional<QString> onlyPath, QSet<int> leaveOut = {})
        : context_(context), reader_(context.connection, trace), date_(ticketDate(now)), time_(ticketTime(now)),
          onlyPath_(std::move(onlyPath)), leaveOut_(std::move(leaveOut))
    {
    }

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
        parameters_ = reader_.parameters();
        nmesa_ = mesa ? QString::number(*mesa) : reader_.requestedTable();
        if (!tableLock.owns_lock())
            tableLock = context_.coordinator.kitchenTable(nmesa_);
        // While the run holds them no run of another order server prints
        // these rows either (each ticket's rows are marked for good once it
        // printed); a retry finding them held tries again later.
        TableHold hold(context_.connection, nmesa_);
        try {
            takeRows(hold);
        } catch (const TableBusyError &) {
            if (onlyPath_)
                return false;
            throw;
        }
        company_ = reader_.company();
        KitchenDelivery delivery(context_, reader_, parameters_, nmesa_, onlyPath_.has_value());
        try {
            if (parameters_.routing == Routing::ByGroup)
                routed(delivery);
            else
                single(delivery);
        } catch (...) {
            delivery.settleQuietly();
            throw;
        }
        delivery.settle();
        delivery.raiseFailures();
        return true;
    }

private:
    // The table number for the statements; raises when the text is none.
    int table() const { return strictToInt(nmesa_); }
    // Report output for a station's tickets (a screen shows its tickets whatever the output).
    bool reportOutput(const PrinterStation &station) const
    {
        return context_.settings.kitchenOutput == KitchenOutput::Report && !ScreenBoard::isScreenPath(station.caminho);
    }

    // The pending rows of the table, held for this run (a table number
    // that is not one fails later, as the reads need it).
    void takeRows(TableHold &hold)
    {
        bool number = false;
        const int mesa = nmesa_.toInt(&number);
        if (number && QString::number(mesa) == nmesa_)
            reader_.holdPending(hold, mesa);
    }

    // The rows this run prints: those it holds (a row ordered since waits
    // for the next run), but those a retry leaves out.
    QList<PendingItem> printable(QList<PendingItem> items) const
    {
        items.removeIf([&](const PendingItem &item) {
            return leaveOut_.contains(item.id) || !reader_.holds(item.id)
                || (item.secondHalf && !reader_.holds(item.secondHalfId));
        });
        return items;
    }

    QList<PrinterStation> routedStations()
    {
        QList<PrinterStation> list = reader_.routedStations(context_.computerName);
        if (onlyPath_)
            list.removeIf([&](const PrinterStation &station) { return !samePath(station.caminho, *onlyPath_); });
        return list;
    }

    void routed(KitchenDelivery &delivery)
    {
        const QList<PrinterStation> list = routedStations();
        if (onlyPath_ && list.isEmpty())
            delivery.served(*onlyPath_); // the path prints no kitchen ticket any more
        QStringList headedPaths; // printer paths that have received a header ("SIM" cut mode)
        std::optional<PrinterStation> printedOnPath; // the path's last station that printed a ticket
        try {
            for (qsizetype i = 0; i < list.size(); ++i) {
                const PrinterStation &station = list.at(i);
                if (printStation(delivery, station, headedPaths))
                    printedOnPath = station;
                if (i + 1 == list.size() || list.at(i + 1).caminho != station.caminho)
                    delivery.endPath(station.caminho, std::exchange(printedOnPath, std::nullopt));
            }
        } catch (...) {
            delivery.cutAfterFailure(printedOnPath);
            throw;
        }
    }

    // A station's ticket of its group's pending rows; true when one went to
    // the station's POS printer.
    bool printStation(KitchenDelivery &delivery, const PrinterStation &station, QStringList &headedPaths)
    {
        const int grupo = reader_.groupId(station.grupo);
        if (grupo == 0)
            throw AbortError();
        const Layout layout = layoutFor(station.reduzido);
        const QList<PendingItem> items = printable(reader_.routedItems(table(), grupo, layout));
        if (items.isEmpty())
            return false;
        // A path that failed in this run sends its tickets, each whole, to its backup.
        const bool oncePerPath = parameters_.oncePerPath();
        const bool headed = oncePerPath && headedPaths.contains(station.caminho) && !delivery.failed(station.caminho);
        if (oncePerPath && !headed)
            headedPaths << station.caminho;
        const TicketFrame frame{Mode::Routed, layout, ticketHeading(nmesa_, date_, time_, items, station.grupo, company_), headed,
                                fontsOf(station)};
        const Ticket ticket = composeTicket(frame, items, parameters_);
        if (reportOutput(station)) {
            if (delivery.deliverReport(station, ticket, ReportTemplates::OrdemCozinha, reportHeader(frame.heading))) {
                AbreGaveta(context_.settings.drawerPort);
                context_.clock.pause(ReportDrawerWait);
            }
            return false;
        }
        return delivery.deliver(station, ticket, Mode::Routed);
    }

    void single(KitchenDelivery &delivery)
    {
        const PrinterStation station = reader_.singleStation(context_.computerName);
        if (onlyPath_ && !samePath(station.caminho, *onlyPath_)) {
            delivery.served(*onlyPath_); // the path prints no kitchen ticket any more
            return;
        }
        const QList<PendingItem> items = printable(reader_.singleItems(table()));
        if (onlyPath_ && items.isEmpty()) {
            delivery.served(station.caminho); // a retry prints no empty ticket
            return;
        }
        const TicketFrame frame{Mode::Single, layoutFor(station.reduzido),
                                ticketHeading(nmesa_, date_, time_, items, QString(), company_), false, fontsOf(station)};
        Ticket ticket = composeTicket(frame, items, parameters_);
        if (reportOutput(station)) {
            delivery.deliverReport(station, ticket, ReportTemplates::OrdemCozinhaS, reportHeader(frame.heading));
            return;
        }
        if (station.plainText())
            ticket.lines = withoutTags(ticket.lines, plainTextTags());
        delivery.deliver(station, ticket, Mode::Single);
        if (!delivery.failed(station.caminho))
            delivery.served(station.caminho);
    }

    const PrintContext &context_;
    KitchenReader reader_;
    const QString date_;
    const QString time_;
    const std::optional<QString> onlyPath_; // a retry: only the stations of this printer path
    const QSet<int> leaveOut_; // rows a retry leaves pending

    KitchenParameters parameters_;
    QString nmesa_; // NMESA
    QString company_; // RazaoSocialEmpresa
};

} // namespace

void runKitchenOrders(const PrintContext &context, std::optional<int> mesa, const QDateTime &now, QList<ExecutedStatement> *trace)
{
    KitchenRun run(context, now, trace, std::nullopt);
    run.run(mesa);
}

bool retryKitchenOrders(const PrintContext &context, int mesa, const QString &path, const QDateTime &now,
                        const QSet<int> &leaveOut)
{
    KitchenRun run(context, now, nullptr, path, leaveOut);
    return run.run(mesa);
}

} // namespace comanda::printing
