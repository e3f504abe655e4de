/*
 * Converts screen tiles to JSON and back, the one form that both the screens' pages and the
 * journal read. Writing goes from the tile through its rows, reading takes the same path in
 * reverse, and no state is kept between calls. The two directions are separate lists of the same
 * keys, so a field added to one must be added to the other or it is lost on the way back. Reading
 * raises nothing for a missing or mistyped key: the field gets an empty, zero or false value.
 */
#include "printing/run/ScreenTile.h"

#include <QJsonArray>

namespace comanda::printing {

namespace {

// An invalid time is written as null. Reading takes null as an empty string, which parses to an
// invalid time again, so a new order's reprintSince stays invalid over a round trip.
QJsonValue timeJson(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(screenTime(time)) : QJsonValue(QJsonValue::Null);
}

QJsonObject rowJson(const ScreenRow &row)
{
    return QJsonObject{
        {QStringLiteral("id"), row.id},
        {QStringLiteral("quantity"), row.quantity},
        {QStringLiteral("product"), row.product},
        {QStringLiteral("half"), row.half},
        {QStringLiteral("secondHalf"), row.secondHalf},
        {QStringLiteral("detail"), row.detail},
        {QStringLiteral("extras"), QJsonArray::fromStringList(row.extras)},
        {QStringLiteral("removals"), QJsonArray::fromStringList(row.removals)},
        {QStringLiteral("struck"), row.struck},
    };
}

// A value that is not an array gives an empty list; an item that is not a string becomes an empty
// string and keeps its place.
QStringList texts(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue item : value.toArray())
        list << item.toString();
    return list;
}

ScreenRow rowFromJson(const QJsonObject &json)
{
    // The values are matched to ScreenRow's fields by position, so this order must follow the
    // struct's declaration. Swapping neighbours of one type, such as extras and removals, would
    // still compile.
    return ScreenRow{json.value(QLatin1String("id")).toInt(),          json.value(QLatin1String("quantity")).toString(),
                     json.value(QLatin1String("product")).toString(),  json.value(QLatin1String("half")).toBool(),
                     json.value(QLatin1String("secondHalf")).toBool(), json.value(QLatin1String("detail")).toString(),
                     texts(json.value(QLatin1String("extras"))),       texts(json.value(QLatin1String("removals"))),
                     json.value(QLatin1String("struck")).toString()};
}

} // namespace

QString screenTime(const QDateTime &time)
{
    // A local time printed directly would carry no offset. Fixing its own offset first keeps the
    // clock reading and adds it: 19:30 three hours behind UTC ends in "T19:30:00.000-03:00".
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonObject tileJson(const ScreenTile &tile)
{
    QJsonArray rows;
    for (const ScreenRow &row : tile.rows)
        rows.append(rowJson(row));
    return QJsonObject{
        {QStringLiteral("id"), tile.id},
        {QStringLiteral("entry"), tile.entry},
        {QStringLiteral("title"), tile.title},
        {QStringLiteral("mesa"), tile.mesa},
        {QStringLiteral("waiter"), tile.waiter},
        {QStringLiteral("group"), tile.group},
        {QStringLiteral("arrived"), timeJson(tile.arrived)},
        {QStringLiteral("reprintSince"), timeJson(tile.reprintSince)},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("text"), QJsonArray::fromStringList(tile.text)},
    };
}

ScreenTile tileFromJson(const QJsonObject &json)
{
    ScreenTile tile;
    // Tile and entry numbers are 64-bit; toInt() would turn one beyond the int range into 0.
    tile.id = json.value(QLatin1String("id")).toInteger();
    tile.entry = json.value(QLatin1String("entry")).toInteger();
    tile.title = json.value(QLatin1String("title")).toString();
    tile.mesa = json.value(QLatin1String("mesa")).toString();
    tile.waiter = json.value(QLatin1String("waiter")).toString();
    tile.group = json.value(QLatin1String("group")).toString();
    tile.arrived = QDateTime::fromString(json.value(QLatin1String("arrived")).toString(), Qt::ISODateWithMs);
    tile.reprintSince = QDateTime::fromString(json.value(QLatin1String("reprintSince")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue row : json.value(QLatin1String("rows")).toArray())
        tile.rows << rowFromJson(row.toObject());
    tile.text = texts(json.value(QLatin1String("text")));
    return tile;
}

} // namespace comanda::printing
