// libFuzzer target: a table file (and its memo file) made of arbitrary bytes
// is opened and read through the table operations, as the viewer, its cell
// display, the CSV output and the table copy do, and then changed through an exclusive open. Every error
// must arrive as an error record; nothing may read or write outside a
// buffer, whatever the header, the descriptors or the memo file claim.
//
// Input layout: see table_input.h.
#include "app/cell_display.h"
#include "app/csv_writer.h"
#include "base/error.h"
#include "base/value.h"
#include "fuzz/close_all.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/table_input.h"
#include "table/table_ops.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

const fuzz::ScratchDir& scratch() {
    static fuzz::ScratchDir dir("pelorix-fuzz");
    return dir;
}

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// Places the table file and, when the input has one, the memo file under
// every memo extension the table's version byte may ask for.
std::string placeFiles(const fuzz::TableInput& in) {
    const fs::path base = scratch().path() / "t";
    writeFile(base.string() + ".dbf", in.table);
    for (const char* ext : {".fpt", ".dbt", ".smt"}) {
        const fs::path memo = base.string() + ext;
        if (in.memo.empty()) {
            std::error_code ec;
            fs::remove(memo, ec);
        } else {
            writeFile(memo, in.memo);
        }
    }
    return base.string() + ".dbf";
}

// Reads every field of the current record as the viewer and the CSV output
// do, and writes the record's CSV row.
std::vector<Value> readRecord(const std::vector<CellField>& cells, CsvWriter* csv = nullptr) {
    std::vector<Value> values;
    const int n = FCOUNT();
    if (csv != nullptr) (void)csv->record();
    for (int k = 1; k <= n; ++k) {
        Value v = FIELDGET(k);
        if (static_cast<size_t>(k) <= cells.size()) {
            (void)cellText(cells[k - 1], v);
            (void)cellTextAt(cells[k - 1], k);
            (void)csvText(cells[k - 1], v);
        }
        (void)dbFieldBytes(k);
        values.push_back(std::move(v));
    }
    (void)DELETED();
    (void)dbRecordBytes();
    return values;
}

void readPass(const std::string& file) {
    if (!DBUSEAREA(true, "DBFCDX", Value(file), "FUZZ", true, true)) return;
    const List structure = DBSTRUCT();
    std::vector<CellField> cells;
    std::vector<std::string> names;
    for (const Value& entry : structure) {
        cells.push_back(cellFieldFromStructure(entry));
        names.push_back(FIELDNAME(static_cast<int>(names.size()) + 1));
    }
    std::string out;
    // Both outputs: the bytes as stored and the text decoded for a UTF-8 terminal.
    CsvWriter csv(cells, out, [](std::string& o) { o.clear(); }, structure.size() % 2 == 0);
    csv.header(names);
    for (int k = 1; k <= FCOUNT(); ++k) {
        const std::string name = FIELDNAME(k);
        (void)FIELDPOS(name);
        (void)FIELDGETNAME(name);
        for (int code = DBS_NAME; code <= DBS_FLAGS; ++code) (void)DBFIELDINFO(code, k);
    }
    (void)LASTREC();
    for (DBGOTOP(); !EOF(); DBSKIP(1)) readRecord(cells, &csv);
    DBGOBOTTOM();
    DBSKIP(-1);
    readRecord(cells);
    DBSKIP(-5);
    DBGOTO(0);
    readRecord(cells);
    DBGOTO(LASTREC() + 3);
    readRecord(cells);
    DBCLOSEAREA();
}

// Writes the first record's values back, appends a record with the same
// values and gives every memo field a new text, so that the memo file's
// free-space data is read and rewritten.
void writePass(const std::string& file) {
    if (!DBUSEAREA(true, "DBFCDX", Value(file), "FUZZ", false, false)) return;
    DBGOTOP();
    const std::vector<Value> first = readRecord({});
    for (size_t k = 0; k < first.size(); ++k) FIELDPUT(static_cast<int>(k) + 1, first[k]);
    if (DBAPPEND()) {
        for (size_t k = 0; k < first.size(); ++k) {
            const int pos = static_cast<int>(k) + 1;
            FIELDPUT(pos, first[k]);
            const Value type = DBFIELDINFO(DBS_TYPE, pos);
            if (type.isText() && type.text() == "M") FIELDPUT(pos, Value(std::string(100, 'm')));
        }
    }
    DBCOMMIT();
    DBCLOSEAREA();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every error is answered with its default where that is allowed (the
    // operation then fails or gives no value); the rest break off the pass.
    ScopedErrorHandler handler(
        [](const ErrorRecord& rec) { return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break; });
    const std::string file =
        placeFiles(fuzz::splitInput(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (auto pass : {readPass, writePass}) {
        try {
            pass(file);
        } catch (const ErrorBreak&) {
            // Expected for broken files; what is left open is closed below.
        }
        fuzz::closeEverything();
    }
    return 0;
}
