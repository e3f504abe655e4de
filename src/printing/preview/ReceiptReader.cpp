#include "printing/preview/ReceiptReader.h"

#include "printing/driver/CodePage.h"

#include <algorithm>

namespace comanda::printing::preview {

namespace {

constexpr char LineFeed = '\n';

// One command of the model's set and what the printer does on it.
struct Command {
    enum class Action { LineFeed, Nothing, CodeTable, PrintMode, Switch, Align, FullCut, PartialCut, Drawer };

    QByteArray bytes;
    Action action;
    bool FontAttributes::*attribute = nullptr; // Switch
    bool on = false; // Switch
    Alignment alignment = Alignment::Left; // Align
    int value = 0; // CodeTable: the code page; Drawer: the drawer
};

using Action = Command::Action;

// The model's commands, longest first, so that a command that begins with
// another one's bytes wins.
std::vector<Command> commandsOf(const PrinterProfile &model)
{
    std::vector<Command> commands;
    const auto add = [&commands](const QByteArray &bytes, Command command) {
        if (bytes.isEmpty())
            return;
        for (const Command &known : commands) {
            if (known.bytes == bytes)
                return; // a model may give two purposes one command: the first one listed wins
        }
        command.bytes = bytes;
        commands.push_back(std::move(command));
    };
    add(model.lineFeed, {{}, Action::LineFeed});
    add(model.initialisation, {{}, Action::Nothing});
    for (const PrinterProfile::CodeTable &table : model.codeTables)
        add(table.command, {{}, Action::CodeTable, nullptr, false, Alignment::Left, table.codePage});
    add(model.printMode, {{}, Action::PrintMode});
    const std::pair<PrinterProfile::Switch PrinterProfile::*, bool FontAttributes::*> switches[] = {
        {&PrinterProfile::bold, &FontAttributes::bold},
        {&PrinterProfile::expanded, &FontAttributes::expanded},
        {&PrinterProfile::condensed, &FontAttributes::condensed},
        {&PrinterProfile::underline, &FontAttributes::underline},
        {&PrinterProfile::doubleHeight, &FontAttributes::doubleHeight},
        {&PrinterProfile::reverse, &FontAttributes::inverted},
    };
    for (const auto &[command, attribute] : switches) {
        add((model.*command).on, {{}, Action::Switch, attribute, true});
        add((model.*command).off, {{}, Action::Switch, attribute, false});
    }
    add(model.alignLeft, {{}, Action::Align, nullptr, false, Alignment::Left});
    add(model.alignCenter, {{}, Action::Align, nullptr, false, Alignment::Center});
    add(model.alignRight, {{}, Action::Align, nullptr, false, Alignment::Right});
    add(model.fullCut, {{}, Action::FullCut});
    add(model.partialCut, {{}, Action::PartialCut});
    add(model.drawer1, {{}, Action::Drawer, nullptr, false, Alignment::Left, 1});
    add(model.drawer2, {{}, Action::Drawer, nullptr, false, Alignment::Left, 2});
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command &a, const Command &b) { return a.bytes.size() > b.bytes.size(); });
    return commands;
}

// The width in dots of one character in `font`: the normal or condensed
// font's share of the paper, times the model's factor when expanded.
double cellWidth(const PrinterProfile &model, const FontAttributes &font)
{
    FontAttributes face;
    face.condensed = font.condensed;
    const double width = static_cast<double>(Receipt::PaperDots) / model.columnsFor(face, Receipt::NormalColumns);
    return font.expanded ? width * model.expandedWidth : width;
}

// The printer's state while it reads its bytes.
class Printer {
public:
    Printer(const PrinterProfile &model, int codePage)
        : model_(model), commands_(commandsOf(model)), codePage_(&CodePage::forNumber(model.codePageFor(codePage)))
    {
    }

    Receipt read(QByteArrayView bytes)
    {
        for (qsizetype at = 0; at < bytes.size();)
            at = step(bytes, at);
        if (!line_.cells.empty())
            endLine();
        return std::move(receipt_);
    }

private:
    // Reads what starts at `at`; returns where the next thing starts.
    qsizetype step(QByteArrayView bytes, qsizetype at)
    {
        const QByteArrayView rest = bytes.sliced(at);
        for (const Command &command : commands_) {
            if (!rest.startsWith(command.bytes))
                continue;
            if (command.action == Action::PrintMode) {
                if (rest.size() == command.bytes.size())
                    continue; // the parameter is missing
                const bool inverted = font_.inverted; // a command of its own, not of the print mode
                font_ = PrinterProfile::printModeAttributes(rest.at(command.bytes.size()));
                font_.inverted = inverted;
                return at + command.bytes.size() + 1;
            }
            perform(command);
            return at + command.bytes.size();
        }
        const char byte = rest.front();
        if (byte == LineFeed)
            endLine();
        else
            print(byte);
        return at + 1;
    }

    void perform(const Command &command)
    {
        switch (command.action) {
        case Action::LineFeed:
            endLine();
            break;
        case Action::Nothing:
            break;
        case Action::CodeTable:
            codePage_ = &CodePage::forNumber(command.value);
            break;
        case Action::PrintMode:
            break; // read with its parameter in step()
        case Action::Switch:
            font_.*command.attribute = command.on;
            break;
        case Action::Align:
            alignment_ = command.alignment;
            break;
        case Action::FullCut:
            cut(ReceiptRow::Kind::FullCut);
            break;
        case Action::PartialCut:
            cut(ReceiptRow::Kind::PartialCut);
            break;
        case Action::Drawer: {
            // The pulse prints nothing: its mark goes above the line being filled.
            ReceiptRow mark;
            mark.kind = ReceiptRow::Kind::Drawer;
            mark.drawer = command.value;
            receipt_.rows.push_back(std::move(mark));
            break;
        }
        }
    }

    void print(char byte)
    {
        ReceiptCell cell;
        cell.font = font_;
        cell.width = cellWidth(model_, font_);
        const auto value = static_cast<unsigned char>(byte);
        cell.character = value < 0x20 || value == 0x7F ? QChar(QChar::ReplacementCharacter) : codePage_->decode(byte);
        if (cell.character == QChar::ReplacementCharacter)
            cell.unknownByte = value;
        // A full line goes on in the next row.
        if (!line_.cells.empty() && line_.width() + cell.width > Receipt::PaperDots + 0.001)
            endLine();
        if (line_.cells.empty())
            line_.alignment = alignment_;
        line_.cells.push_back(cell);
    }

    void endLine()
    {
        if (line_.cells.empty())
            line_.alignment = alignment_;
        receipt_.rows.push_back(std::move(line_));
        line_ = ReceiptRow();
    }

    // Printers print what they hold before they cut.
    void cut(ReceiptRow::Kind kind)
    {
        if (!line_.cells.empty())
            endLine();
        ReceiptRow mark;
        mark.kind = kind;
        receipt_.rows.push_back(std::move(mark));
    }

    const PrinterProfile &model_;
    const std::vector<Command> commands_;
    const CodePage *codePage_;
    FontAttributes font_;
    Alignment alignment_ = Alignment::Left;
    ReceiptRow line_;
    Receipt receipt_;
};

} // namespace

Receipt readReceipt(QByteArrayView bytes, const PrinterProfile &model, int codePage)
{
    return Printer(model, codePage).read(bytes);
}

} // namespace comanda::printing::preview
