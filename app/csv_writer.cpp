#include "app/csv_writer.h"

#include "app/terminal_text.h"
#include "table/table_ops.h"

namespace pelorix {

CsvWriter::CsvWriter(std::vector<CellField> fields, std::string& out, std::function<void(std::string&)> drain)
    : fields_(std::move(fields)), out_(out), drain_(std::move(drain)) {}

void CsvWriter::maybeDrain() {
    if (drain_ && out_.size() >= kInlineMemo) drain_(out_);
}

void CsvWriter::cell(std::string_view text) { out_ += csvQuote(escapeControls(text, true)); }

void CsvWriter::header(const std::vector<std::string>& names) {
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out_ += ',';
        cell(names[k]);
    }
    out_ += "\r\n";
}

// A long memo text: quoted, inner quotes doubled, piece by piece.
bool CsvWriter::memoCell(int pos) {
    const auto info = dbMemoInfo(pos);
    if (!info || !info->text || info->length <= kInlineMemo) {
        cell(csvText(fields_[static_cast<size_t>(pos - 1)], FIELDGET(pos)));
        return true;
    }
    ControlEscaper escaper(true);
    out_ += '"';
    const bool ok = dbMemoText(*info, [&](std::string_view piece) {
        std::string escaped;
        escaper.feed(piece, escaped, false);
        for (char c : escaped) {
            if (c == '"') out_ += '"';
            out_ += c;
        }
        maybeDrain();
        return true;
    });
    std::string tail;
    escaper.feed({}, tail, true);
    out_ += tail;
    out_ += '"';
    return ok;
}

bool CsvWriter::record() {
    bool ok = true;
    for (size_t k = 0; k < fields_.size(); ++k) {
        if (k > 0) out_ += ',';
        const int pos = static_cast<int>(k) + 1;
        if (isMemoField(fields_[k])) ok = memoCell(pos) && ok;
        else cell(csvText(fields_[k], FIELDGET(pos)));
    }
    out_ += "\r\n";
    maybeDrain();
    return ok;
}

}  // namespace pelorix
