// The records of the current work area as CSV (RFC 4180): a header row of
// field names, then one row per record, each ended by CR LF. Cells are
// csvText() of their values, with control characters escaped for the
// terminal (tab, line feed and carriage return stay) and quoted where needed.
// Long memo texts are streamed from the memo file in pieces, always quoted,
// so that a value is never held whole in memory.
#pragma once

#include "app/cell_display.h"
#include "base/code_page.h"

#include <functional>
#include <string>
#include <vector>

namespace pelorix {

class CsvWriter {
public:
    // Memo texts longer than this are streamed.
    static constexpr uint64_t kInlineMemo = 64 * 1024;

    // The output gathers in `out`; `drain` is called whenever it grew large
    // and may empty it. With `utf8`, text goes out in UTF-8 (Utf8Decoder,
    // reading `page` when the table declares one); otherwise as the bytes stored.
    CsvWriter(std::vector<CellField> fields, std::string& out, std::function<void(std::string&)> drain,
              bool utf8 = false, const CodePage* page = nullptr);

    void header(const std::vector<std::string>& names);
    // The row of the current record; false when a memo value could not be read.
    bool record();

private:
    void cell(std::string_view text);
    bool storedCell(const CellField& f, int pos);
    bool memoCell(int pos);
    void maybeDrain();

    std::vector<CellField> fields_;
    std::string& out_;
    std::function<void(std::string&)> drain_;
    bool utf8_;
    const CodePage* page_;
    std::string memoText_;  // the memo text of the cell being written
};

}  // namespace pelorix
