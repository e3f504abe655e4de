#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The text of kitchen order tickets: every line, its literal text, its width
// and the printer tags it carries (PosPrinter translates them). Pure
// functions from values to lines; the print run (KitchenRun) decides when
// each piece goes on a ticket.
//
// Nothing is cut: a value (product, note, extra, removal, the group, the
// waiter, the company) longer than its line wraps onto as many lines as it
// needs, broken between words, its further lines standing under its first
// column (wrapText, wrapAfter: TextWrap.h). Widths count printed characters;
// double-width text (the item lines, the group line) counts double, except on
// a plain-text station, which prints no fonts. A value that fits gives the
// line it always gave. The values are free text: the lines hold them as
// literalText() makes them, so they print exactly as written and never as
// tags (LiteralText.h).
namespace comanda::printing::kitchen {

// The two widths of a ticket, chosen by the station's REDUZIDO: "NAO" gives
// the normal layout (47 columns), any other value, the empty one included,
// the reduced layout (38 columns).
enum class Layout { Normal, Reduced };
Layout layoutFor(const QString &reduzido);
int lineWidth(Layout layout); // 47 or 38

// Whether the station prints fonts: every model does but the plain-text one
// ("ppTexto"), on which double-width text is as wide as any other.
enum class Fonts { Printed, Plain };

// The columns of a double-width line (the item lines, the group line), in
// normal print: the paper's 48, so 24 double-width characters, in both
// layouts (the reduced layout's item lines have always been wider than its
// 38 columns); on a plain-text station the layout's width.
int wideColumns(Layout layout, Fonts fonts);

// Routed mode: one ticket per printer station with the items of its product
// group. Single-ticket mode: one ticket with every pending item.
enum class Mode { Routed, Single };

// The first n characters of a text (the whole text when it is shorter).
QString cutTo(const QString &text, int n);
// The text followed by spaces up to n characters; a longer one unchanged.
QString padTo(const QString &text, int n);
// Exactly n characters: padded, then cut.
QString fitTo(const QString &text, int n);

// The date and time of the ticket header: "dd/mm/yy" and "hh:mm:ss".
QString ticketDate(const QDateTime &when);
QString ticketTime(const QDateTime &when);

// What the headers show.
struct TicketHeading {
    QString table; // the table number as text
    QString date; // ticketDate()
    QString time; // ticketTime()
    QString waiter; // the first item's waiter, empty when there is none
    QString group; // routed mode: the station's product group
    QString company; // single-ticket mode: the company name
};

// One order row as a ticket shows it.
struct TicketItem {
    QString quantity; // the quantity text (decimalText of QTDE: "2,000")
    QString product; // PRODUTO
    QString detail; // DETALHEITEM, the note for the kitchen
    QStringList extras; // descriptions of the extras to add ("I")
    QStringList removals; // descriptions of the ingredients to leave out ("E")
    bool halfPizza = false; // first half of a half-and-half pizza: "MEIA " + product
};

// The full header of a routed ticket: title, table, date and time, waiter,
// group, the products heading.
QStringList routedHeader(Layout layout, const TicketHeading &heading, Fonts fonts = Fonts::Printed);

// The short heading that opens a further group on a printer path that has
// already received a header in the run ("SIM" cut mode).
QStringList groupHeading(Layout layout, const QString &group, Fonts fonts = Fonts::Printed);

// The header of the single ticket: company, title, table, date and time,
// waiter, the products heading.
QStringList singleTicketHeader(Layout layout, const TicketHeading &heading);

// `text` in the middle of `width` columns (printed characters), blanks on
// both sides; a longer text as it is.
QString centred(const QString &text, int width);

// The block that opens a ticket repeating rows that may be on paper
// already (a reprint asked for, a retry after a missing confirmation, a
// ticket after a restart): "REIMPRESSÃO" centred in a white-on-black bar
// of double size across the paper, then, centred, when the rows were first
// sent ("PRIMEIRA IMPRESSÃO: 18/12/26 20:15:02"). A plain-text station,
// which prints no fonts, gets the word framed by lines of asterisks.
QStringList reprintBlock(Layout layout, Fonts fonts, const QDateTime &firstSent);

// The quantity column: the quantity padded to 6; a longer one and one space,
// so a quantity and a name always have a space between them.
QString quantityColumn(const QString &quantity);

// The quantity and description columns of an item line: the quantity
// column, the product ("MEIA " + product for a pizza half) fitted to 41 or 32.
QString itemColumns(Layout layout, const QString &quantity, const QString &product, bool half);

// A first-level row: separator, item line, its detail, its extras and
// removals with their headings, and the closing lines of the layout when
// there was any extra or removal.
QStringList itemBlock(Mode mode, Layout layout, const TicketItem &item, Fonts fonts = Fonts::Printed);

// The second half of a half-and-half pizza, after its first half: an empty
// line, the item line with "MEIA ", the detail, the extras and removals; the
// same in both modes.
QStringList halfBlock(Layout layout, const TicketItem &half, Fonts fonts = Fonts::Printed);

// The lines after the last item. `salto` is the number of feed lines
// (TBPARAMETROS.SALTO1, "0" when empty), converted with strictToInt only by
// the trailers that print them (all but the routed normal trailer in the
// "SIM" cut mode); a text that is not a whole number raises there.
QStringList trailer(Mode mode, Layout layout, bool cutModeSim, const QString &salto);

// The feed count `salto` as a number of lines: strictToInt, none below 1,
// at most MaxFeedLines (FeedLines.h).
int feedLines(const QString &salto);

// The description of an item in the report rendering of a ticket (the print
// record's DESCRICAO): the product padded to `width` (41; 32 for a second
// half in the reduced layout), or for an item with a detail the product,
// " - (", the detail and ")". Nothing is cut: the report's table wraps a
// long description.
QString reportDescription(const QString &product, const QString &detail, int width);

// The DESCRICAO of a printed row, holding on one line what the text ticket
// shows of it: the description above of the product ("MEIA " + product for
// either half of a half-and-half pizza), "+ " in front for the second half
// (it completes the pizza of the record before), then "; ADICIONAR: " and
// the extras joined with ", ", and "; RETIRAR: " and the removals (the
// product's filling blanks are dropped when extras or removals follow).
QString reportDescription(const TicketItem &item, int width, bool secondHalf);

} // namespace comanda::printing::kitchen
