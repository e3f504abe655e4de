#pragma once

// Reading a printer's bytes back into the documents it printed: kitchen
// tickets and table checks, each with its table, the row tokens on it and
// whether it opened with the reprint block. Pure functions; the load
// player's checks count copies of rows with them.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace comanda::load {

// The title that starts every kitchen ticket.
inline constexpr const char *KitchenTicketTitle = "ORDEM PARA COZINHA";

// A row's token as the tablets write it at the start of PRODUTO
// (K<tablet>X<number>).
const QRegularExpression &tokenPattern();
// The table line of a kitchen ticket ("MESA: 12"), the number captured.
const QRegularExpression &ticketTable();

// How often each token appears in `bytes`.
std::map<QString, int> tokenCounts(const QByteArray &bytes);

// One document of a printer's bytes: it starts at its title and runs to the
// next one; `table` is the first capture of the table pattern in it (-1
// when none). It is a reprint when the reprint block ("REIMPRESS", as
// "REIMPRESSÃO" prints in any code page) comes before its title, after the
// previous document's last row.
struct PrintedDocument {
    int table = -1;
    QStringList tokens;
    bool reprint = false;
};

std::vector<PrintedDocument> printedDocuments(const QByteArray &printed, const QByteArray &title,
                                              const QRegularExpression &table);

// The copies of one row a printer printed, and how many of them were on
// kitchen tickets marked as reprints.
struct RowCopies {
    int copies = 0;
    int marked = 0;

    int unmarked() const { return copies - marked; }
};

// A kitchen printer's bytes without the slips the server printed for
// printed rows cancelled, changed or moved ("CANCELADO", "ALTERADO",
// "TRANSFERIDA" up to the slip's cut, GS V, or the next ticket's title):
// a slip repeats rows as their ticket showed them, which is no copy of
// the order.
QByteArray withoutSlips(const QByteArray &printed);

// Every row's copies among the kitchen tickets of `printed`, by token.
std::map<QString, RowCopies> kitchenCopies(const QByteArray &printed);

} // namespace comanda::load
