// pelorix view FILE [--structure | --csv]: shows a table file on the
// terminal, as the desktop viewer shows it in its grid.
//
// The table is opened shared and read-only, so it can be looked at while
// another copy of the program has it open (the settings table is always open
// shared). Nothing in the files is changed.
//
// Any error of the table layer ends the command with one line on standard
// error, "pelorix: FILE: <what went wrong>", and exit status 1; such errors
// are the file's fault, not the program's, so no Error.log is written.
#include "app/cell_display.h"
#include "base/error.h"
#include "base/file_names.h"
#include "base/value.h"
#include "cli/cli_context.h"
#include "table/table_ops.h"

#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

namespace {

// Text columns (C, Q, V) wider than this are cut, their last visible
// character being "…".
constexpr int kMaxColumnWidth = 60;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026 in UTF-8
constexpr const char* kAlias = "TEMP";

struct ViewOptions {
    std::string file;
    bool structure = false;
    bool csv = false;
};

// Length of the UTF-8 sequence starting at s[i] when it is a well-formed one,
// else 1 (a stray byte, e.g. text in a single-byte code page, takes one column).
size_t sequenceLength(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3;
    else if (b >= 0xF0 && b <= 0xF4) n = 4;
    if (n == 1 || i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Columns the text takes on the terminal: one per character.
int displayWidth(std::string_view s) {
    int w = 0;
    for (size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++w;
    return w;
}

// Control characters would break the alignment of the rows: each shows as "?".
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

// The text in exactly `width` columns: padded with blanks, or cut to
// width - 1 characters followed by "…" (trailing blanks go first).
std::string fitColumn(std::string_view text, int width) {
    std::string s = printable(text);
    int w = displayWidth(s);
    if (w > width) {
        s = trimRight(s);
        w = displayWidth(s);
    }
    if (w > width) {
        size_t end = 0;
        for (int kept = 0; kept < width - 1; ++kept) end += sequenceLength(s, end);
        s.resize(end);
        s += kEllipsis;
        w = width;
    }
    s.append(static_cast<size_t>(width - w), ' ');
    return s;
}

// Joins the cells of one line with a blank, after the deletion mark column;
// trailing blanks of the line are dropped.
void writeLine(std::string& out, char mark, const std::vector<std::string>& cells) {
    std::string line(1, mark);
    for (const std::string& c : cells) {
        line += ' ';
        line += c;
    }
    out += trimRight(line);
    out += '\n';
}

struct Column {
    std::string name;
    CellField field;
    int width = 0;
};

std::vector<Column> columnsOf(const List& structure) {
    std::vector<Column> cols;
    for (const Value& entry : structure) {
        Column c;
        c.field = cellFieldFromStructure(entry);
        c.name = entry.isList() && !entry.list().empty() && entry.list()[0].isText() ? entry.list()[0].text() : "";
        int cell = cellWidth(c.field);
        const char t = c.field.type;
        if (t == 'C' || t == 'Q' || t == 'V') cell = std::min(cell, kMaxColumnWidth);
        c.width = std::max(cell, displayWidth(c.name));
        cols.push_back(std::move(c));
    }
    return cols;
}

// The first error of the run is kept for the message; every error is
// answered with its default where that is allowed (an open then fails, a
// read gives no value), otherwise the operation breaks.
class ErrorCapture {
public:
    ErrorCapture()
        : scope_([this](const ErrorRecord& rec) {
              note(rec);
              return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break;
          }) {}
    void note(const ErrorRecord& rec) {
        if (!first_) first_ = rec;
    }
    const std::optional<ErrorRecord>& first() const { return first_; }

private:
    std::optional<ErrorRecord> first_;
    ScopedErrorHandler scope_;
};

std::string osText(int code) {
    switch (code) {
        case 2: return "file not found";
        case 3: return "path not found";
        case 5: return "access denied";
        case 32: return "file in use by another process";
        default: return fmt::format("operating-system error {}", code);
    }
}

// "<description>[: <other file or operation>][ (<operating-system error>)]";
// the file is named only when it is not the table file itself.
std::string errorText(const ErrorRecord& rec, const std::string& table) {
    std::string s = rec.description.empty() ? fmt::format("error {}", rec.genCode) : rec.description;
    if (!rec.operation.empty() && rec.operation != table && rec.operation != kAlias) s += ": " + rec.operation;
    if (rec.osCode != 0) s += " (" + osText(rec.osCode) + ")";
    return s;
}

void printStructure(const List& structure, std::string& out) {
    std::vector<std::string> head{"Field", fmt::format("{:<10}", "Name"), "Type", "  Len", "Dec", "Flags"};
    writeLine(out, ' ', head);
    int pos = 0;
    for (const Value& entry : structure) {
        ++pos;
        if (!entry.isList()) continue;
        const List& e = entry.list();
        auto num = [&](size_t k) { return k < e.size() ? e[k].toInt() : 0; };
        const std::string name = e.size() > 0 && e[0].isText() ? e[0].text() : "";
        const std::string type = e.size() > 1 && e[1].isText() ? e[1].text() : "";
        writeLine(out, ' ',
                  {fmt::format("{:>5}", pos), fmt::format("{:<10}", printable(name)), fmt::format("{:<4}", type),
                   fmt::format("{:>5}", num(2)), fmt::format("{:>3}", num(3)), fmt::format("{:>5}", num(4))});
    }
}

// Reads the current record's cells; false when an error came up meanwhile.
template <typename CellFn>
bool readRecord(const std::vector<Column>& cols, const ErrorCapture& errors, std::vector<std::string>& cells,
                CellFn cellFn) {
    cells.clear();
    for (size_t k = 0; k < cols.size(); ++k) cells.push_back(cellFn(cols[k], FIELDGET(static_cast<int>(k) + 1)));
    return !errors.first();
}

// Writes what was gathered when the buffer is large, so that output streams.
void drain(std::string& out, bool force = false) {
    if (force || out.size() >= (1u << 16)) {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    }
}

void printTable(const std::vector<Column>& cols, const ErrorCapture& errors, std::string& out) {
    std::vector<std::string> cells;
    for (const Column& c : cols) cells.push_back(fitColumn(c.name, c.width));
    writeLine(out, ' ', cells);
    cells.clear();
    for (const Column& c : cols) cells.push_back(std::string(static_cast<size_t>(c.width), '-'));
    writeLine(out, ' ', cells);
    for (DBGOTOP(); !EOF(); DBSKIP(1)) {
        const bool deleted = DELETED();
        if (!readRecord(cols, errors, cells,
                        [](const Column& c, const Value& v) { return fitColumn(cellText(c.field, v), c.width); }))
            return;
        writeLine(out, deleted ? '*' : ' ', cells);
        drain(out);
    }
}

// The text of a stored N/F field when it is a plain decimal number (blanks,
// optional sign, digits with at most one point): printed as stored, so that
// no digit is lost or rounded on the way. nullopt for anything else.
std::optional<std::string> storedDecimal(std::string_view bytes) {
    const std::string t = trim(bytes);
    size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
    bool digit = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digit = true;
        else if (t[i] == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digit) return std::nullopt;
    return t;
}

void printCsv(const std::vector<Column>& cols, const ErrorCapture& errors, std::string& out) {
    auto writeRow = [&out](const std::vector<std::string>& cells) {
        for (size_t k = 0; k < cells.size(); ++k) {
            if (k > 0) out += ',';
            out += csvQuote(cells[k]);
        }
        out += "\r\n";
    };
    std::vector<std::string> cells;
    for (const Column& c : cols) cells.push_back(c.name);
    writeRow(cells);
    for (DBGOTOP(); !EOF(); DBSKIP(1)) {
        if (!readRecord(cols, errors, cells, [](const Column& c, const Value& v) { return csvText(c.field, v); }))
            return;
        for (size_t k = 0; k < cols.size(); ++k) {
            if (cols[k].field.type != 'N' && cols[k].field.type != 'F') continue;
            if (auto exact = storedDecimal(dbFieldBytes(static_cast<int>(k) + 1))) cells[k] = std::move(*exact);
        }
        writeRow(cells);
        drain(out);
    }
}

int runView(const ViewOptions& o) {
    ErrorCapture errors;
    std::string out;
    bool opened = false;
    try {
        opened = DBUSEAREA(true, "DBFCDX", Value(o.file), kAlias, true, true);
        if (opened && !errors.first()) {
            const List structure = DBSTRUCT();
            if (o.structure) {
                printStructure(structure, out);
            } else {
                const std::vector<Column> cols = columnsOf(structure);
                if (o.csv) printCsv(cols, errors, out);
                else printTable(cols, errors, out);
            }
        }
    } catch (const ErrorBreak& e) {
        errors.note(e.record());
    }
    drain(out, true);
    std::cout.flush();

    const std::string table = withDefaultExtension(o.file, ".dbf");
    std::string message;
    if (errors.first()) message = errorText(*errors.first(), table);
    else if (!opened) message = "the table could not be opened";
    if (opened) {
        try {
            DBCLOSEAREA();
        } catch (const ErrorBreak& e) {
            if (message.empty()) message = errorText(e.record(), table);
        }
    }
    if (message.empty() && !std::cout) message = "the output could not be written";
    if (!message.empty()) {
        std::cerr << "pelorix: " << o.file << ": " << message << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// The view prints nothing but the table, so the context's settings (-C is
// applied before the command runs, --quiet has nothing to silence) are not used.
Command makeViewCommand(CLI::App& app, CliContext& /*ctx*/) {
    CLI::App* view = app.add_subcommand("view", "Show the records of a table file (read-only)");
    auto o = std::make_shared<ViewOptions>();
    view->add_option("FILE", o->file, "Table file (\".dbf\" is added when the name has no extension)")
        ->required();
    CLI::Option* structure = view->add_flag("--structure", o->structure, "Print the structure of the table");
    CLI::Option* csv = view->add_flag("--csv", o->csv, "Print the records as CSV (RFC 4180) with a header row");
    structure->excludes(csv);
    return Command{view, [o]() { return runView(*o); }};
}

}  // namespace pelorix
