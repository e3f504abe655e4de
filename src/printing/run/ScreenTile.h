#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace comanda::printing {

// One order row as a kitchen screen shows it: every text whole, as the
// waiter typed it.
struct ScreenRow {
    int id = 0; // TBCOMANDA_DETALHE.ID
    QString quantity; // the quantity text ("2,000")
    QString product; // PRODUTO
    bool half = false; // one half of a half-and-half pizza: "MEIA " + product
    bool secondHalf = false; // the other half of the row before it
    QString detail; // DETALHEITEM, the note for the kitchen
    QStringList extras; // to add
    QStringList removals; // to leave out
    QString struck; // empty; otherwise what a slip told of the row ("CANCELADO", "ALTERADO - AGORA: QTDE 1,000")

    bool operator==(const ScreenRow &) const = default;
};

// A ticket as a screen shows it: a tile.
struct ScreenTile {
    qint64 id = 0; // the tile's number (the print journal's)
    qint64 entry = 0; // the journal's ticket or slip the tile shows
    QString title; // a slip that arrives as a tile of its own: its heading; empty for a ticket
    QString mesa;
    QString waiter;
    QString group; // the station's product group (routed mode)
    QDateTime arrived; // when the screen first showed it
    QDateTime reprintSince; // a reprint: when the rows were first sent; invalid for a new order
    QList<ScreenRow> rows;
    QStringList text; // a slip known only by its printed lines

    bool operator==(const ScreenTile &) const = default;
};

// A time as the screens' pages read it: ISO 8601 with milliseconds and the
// offset from UTC.
QString screenTime(const QDateTime &time);

// A tile as the screens' pages and the journal read it (JSON).
QJsonObject tileJson(const ScreenTile &tile);
ScreenTile tileFromJson(const QJsonObject &json);

} // namespace comanda::printing
