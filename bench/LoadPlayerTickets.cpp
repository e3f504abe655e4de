/*
 * Splits a printer's bytes at title strings and counts the row tokens in each piece. kitchenCopies
 * builds on printedDocuments, while withoutSlips is a separate pass for a caller to run first when
 * repeated rows on slips must not count. Text is decoded as Latin-1, one character per byte, so a
 * match position in the text is also an offset in the bytes.
 */
#include "LoadPlayerTickets.h"

#include <array>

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
    qsizetype leadIn = 0; // where the stretch before the next title starts
    qsizetype at = printed.indexOf(title);
    while (at >= 0) {
        const qsizetype next = printed.indexOf(title, at + title.size());
        const QString text = QString::fromLatin1(printed.mid(at, next < 0 ? -1 : next - at));
        PrintedDocument document;
        // With a title at 100 whose last token ends at 160, a reprint block at 170 marks the next
        // title at 200, not this document.
        document.reprint = printed.mid(leadIn, at - leadIn).contains("REIMPRESS");
        leadIn = at + title.size();
        const QRegularExpressionMatch number = table.match(text);
        if (number.hasMatch())
            document.table = number.captured(1).toInt();
        auto tokens = tokenPattern().globalMatch(text);
        while (tokens.hasNext()) {
            const QRegularExpressionMatch token = tokens.next();
            document.tokens.append(token.captured());
            // The match offset is relative to this document, hence the added start. Without tokens
            // the stretch begins right after the title.
            leadIn = at + token.capturedEnd();
        }
        found.push_back(std::move(document));
        at = next;
    }
    return found;
}

QByteArray withoutSlips(const QByteArray &printed)
{
    static const std::array<QByteArray, 3> titles{QByteArray("CANCELADO"), QByteArray("ALTERADO"), QByteArray("TRANSFERIDA")};
    QByteArray kept;
    qsizetype from = 0;
    while (true) {
        qsizetype slip = -1;
        for (const QByteArray &title : titles) {
            const qsizetype at = printed.indexOf(title, from);
            if (at >= 0 && (slip < 0 || at < slip))
                slip = at;
        }
        if (slip < 0)
            break;
        kept += printed.mid(from, slip - from);
        const qsizetype cut = printed.indexOf("\x1dV", slip);
        const qsizetype ticket = printed.indexOf(KitchenTicketTitle, slip);
        // Resumes at the cut itself, so the cut bytes are kept. A ticket title before the cut
        // wins, and with neither the rest is dropped.
        from = cut >= 0 && (ticket < 0 || cut < ticket) ? cut : ticket >= 0 ? ticket : printed.size();
    }
    return kept + printed.mid(from);
}

std::map<QString, RowCopies> kitchenCopies(const QByteArray &printed)
{
    std::map<QString, RowCopies> copies;
    for (const PrintedDocument &ticket : printedDocuments(printed, KitchenTicketTitle, ticketTable())) {
        for (const QString &token : ticket.tokens) {
            RowCopies &row = copies[token];
            ++row.copies;
            // A token repeated on one ticket adds a copy each time.
            row.marked += ticket.reprint ? 1 : 0;
        }
    }
    return copies;
}

} // namespace comanda::load
