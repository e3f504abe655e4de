#include "LoadPlayerTickets.h"

namespace comanda::load {

const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("K\\d{3}X\\d{5}"));
    return pattern;
}

const QRegularExpression &ticketTable()
{
    static const QRegularExpression pattern(QStringLiteral("MESA: (\\d+)"));
    return pattern;
}

std::map<QString, int> tokenCounts(const QByteArray &bytes)
{
    std::map<QString, int> counts;
    auto matches = tokenPattern().globalMatch(QString::fromLatin1(bytes));
    while (matches.hasNext())
        ++counts[matches.next().captured()];
    return counts;
}

std::vector<PrintedDocument> printedDocuments(const QByteArray &printed, const QByteArray &title, const QRegularExpression &table)
{
    std::vector<PrintedDocument> found;
    qsizetype leadIn = 0;   // where the stretch before the next title starts
    qsizetype at = printed.indexOf(title);
    while (at >= 0) {
        const qsizetype next = printed.indexOf(title, at + title.size());
        const QString text = QString::fromLatin1(printed.mid(at, next < 0 ? -1 : next - at));
        PrintedDocument document;
        document.reprint = printed.mid(leadIn, at - leadIn).contains("REIMPRESS");
        leadIn = at + title.size();
        const QRegularExpressionMatch number = table.match(text);
        if (number.hasMatch())
            document.table = number.captured(1).toInt();
        auto tokens = tokenPattern().globalMatch(text);
        while (tokens.hasNext()) {
            const QRegularExpressionMatch token = tokens.next();
            document.tokens.append(token.captured());
            leadIn = at + token.capturedEnd();
        }
        found.push_back(std::move(document));
        at = next;
    }
    return found;
}

std::map<QString, RowCopies> kitchenCopies(const QByteArray &printed)
{
    std::map<QString, RowCopies> copies;
    for (const PrintedDocument &ticket : printedDocuments(printed, KitchenTicketTitle, ticketTable())) {
        for (const QString &token : ticket.tokens) {
            RowCopies &row = copies[token];
            ++row.copies;
            row.marked += ticket.reprint ? 1 : 0;
        }
    }
    return copies;
}

} // namespace comanda::load
