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
#include "app/csv_writer.h"
#include "app/terminal_text.h"
#include "base/error.h"
#include "base/file_names.h"
#include "base/value.h"
#include "cli/cli_context.h"
#include "table/code_page_files.h"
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
    bool utf8 = false;  // the terminal expects UTF-8: text is decoded for it
};

// The page the table being shown declares (nullptr: none), set once it is
// open; every text of the table printed below is read in it.
const CodePage* gPage = nullptr;

// Text from the table as the terminal should get it.
std::string shown(std::string_view text, bool utf8) { return utf8 ? utf8FromTableText(text, gPage) : std::string(text); }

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
    // The C1 controls in their UTF-8 form take one column as "?" too.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '\xC2' && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(out[i + 1]) <= 0x9F)
            out.replace(i, 2, "?");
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

std::vector<Column> columnsOf(const List& structure, bool utf8) {
    std::vector<Column> cols;
    for (const Value& entry : structure) {
        Column c;
        c.field = cellFieldFromStructure(entry);
        c.name = shown(entry.isList() && !entry.list().empty() && entry.list()[0].isText() ? entry.list()[0].text() : "",
                       utf8);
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

// "<description>[: <other file or operation>][ (<operating-system error>)]";
// the file is named only when it is not the table file itself.
std::string errorText(const ErrorRecord& rec, const std::string& table) {
    std::string s = rec.description.empty() ? fmt::format("error {}", rec.genCode) : rec.description;
    if (!rec.operation.empty() && rec.operation != table && rec.operation != kAlias) s += ": " + rec.operation;
    if (rec.osCode != 0) s += " (" + osErrorText(rec.osCode) + ")";
    return s;
}

void printStructure(const List& structure, std::string& out, bool utf8) {
    std::vector<std::string> head{"Field", fmt::format("{:<10}", "Name"), "Type", "  Len", "Dec", "Flags"};
    writeLine(out, ' ', head);
    int pos = 0;
    for (const Value& entry : structure) {
        ++pos;
        if (!entry.isList()) continue;
        const List& e = entry.list();
        auto num = [&](size_t k) { return k < e.size() ? e[k].toInt() : 0; };
        const std::string name = shown(e.size() > 0 && e[0].isText() ? e[0].text() : "", utf8);
        const std::string type(e.size() > 1 && e[1].isText() ? e[1].text() : "");
        writeLine(out, ' ',
                  {fmt::format("{:>5}", pos), fmt::format("{:<10}", printable(name)), fmt::format("{:<4}", type),
                   fmt::format("{:>5}", num(2)), fmt::format("{:>3}", num(3)), fmt::format("{:>5}", num(4))});
    }
}

// Writes what was gathered when the buffer is large, so that output streams.
void drain(std::string& out, bool force = false) {
    if (force || out.size() >= (1u << 16)) {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    }
}

void printTable(const std::vector<Column>& cols, const ErrorCapture& errors, std::string& out, bool utf8) {
    std::vector<std::string> cells;
    for (const Column& c : cols) cells.push_back(fitColumn(c.name, c.width));
    writeLine(out, ' ', cells);
    cells.clear();
    for (const Column& c : cols) cells.push_back(std::string(static_cast<size_t>(c.width), '-'));
    writeLine(out, ' ', cells);
    for (DBGOTOP(); !EOF(); DBSKIP(1)) {
        const bool deleted = DELETED();
        cells.clear();
        for (size_t k = 0; k < cols.size(); ++k)
            cells.push_back(fitColumn(shown(cellTextAt(cols[k].field, static_cast<int>(k) + 1), utf8), cols[k].width));
        if (errors.first()) return;
        writeLine(out, deleted ? '*' : ' ', cells);
        drain(out);
    }
}

void printCsv(const List& structure, const std::vector<Column>& cols, const ErrorCapture& errors, std::string& out,
              bool utf8) {
    std::vector<CellField> fields;
    std::vector<std::string> names;
    for (size_t k = 0; k < cols.size(); ++k) {
        fields.push_back(cols[k].field);
        const List& e = structure[k].list();
        names.emplace_back(!e.empty() && e[0].isText() ? e[0].text() : "");
    }
    CsvWriter csv(fields, out, [](std::string& o) { drain(o); }, utf8, gPage);
    csv.header(names);
    for (DBGOTOP(); !EOF(); DBSKIP(1)) {
        if (!csv.record() || errors.first()) return;
        drain(out);
    }
}

// Text is read in the code page the table declares (its header mark, else
// its ".cpg"); what was not taken as declared is said on standard error.
void readDeclaredPage(const std::string& shownName, const std::string& file) {
    const DeclaredCodePage d = declaredCodePage(stripExtension(withDefaultExtension(file, ".dbf")));
    gPage = d.page;
    if (!d.notice.empty())
        std::cerr << "pelorix: " << escapeControls(shownName) << ": aviso: " << escapeControls(d.notice) << "\n";
}

int runView(const ViewOptions& o) {
    ErrorCapture errors;
    std::string out;
    bool opened = false;
    // The path as the shell gave it, in the form the table layer takes.
    const std::string file = systemPath(o.file);
    try {
        opened = DBUSEAREA(true, "DBFCDX", Value(file), kAlias, true, true);
        if (opened && !errors.first()) {
            readDeclaredPage(o.file, file);
            const List structure = DBSTRUCT();
            if (o.structure) {
                printStructure(structure, out, o.utf8);
            } else {
                const std::vector<Column> cols = columnsOf(structure, o.utf8);
                if (o.csv) printCsv(structure, cols, errors, out, o.utf8);
                else printTable(cols, errors, out, o.utf8);
            }
        }
    } catch (const ErrorBreak& e) {
        errors.note(e.record());
    }
    drain(out, true);
    std::cout.flush();

    const std::string table = withDefaultExtension(file, ".dbf");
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
        std::cerr << "pelorix: " << escapeControls(o.file) << ": " << escapeControls(message) << "\n";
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
    return Command{view, [o]() {
                       o->utf8 = localeIsUtf8();
                       return runView(*o);
                   }};
}

}  // namespace pelorix
