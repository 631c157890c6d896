/*
 * Appends CSV rows to a buffer owned by the caller, taking values from the current record of the
 * current work area. Ordinary cells pass through csvText(), control escaping and quoting as whole
 * strings, while long text memos are streamed in pieces. Once the buffer reaches kInlineMemo it is
 * handed to the drain function; whatever is left after the last record stays in the buffer for its
 * owner.
 */
#include "app/csv_writer.h"

#include "app/terminal_text.h"
#include "table/table_ops.h"

#include <optional>

namespace pelorix {

namespace {

// The text of a stored N/F field when it is a plain decimal number (blanks,
// optional sign, digits with at most one point): written as stored, so that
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
    // A lone sign, a lone point or a blank field has no digit and falls back to csvText(), whereas
    // "  -.50" passes and is written as "-.50".
    if (!digit) return std::nullopt;
    return t;
}

}  // namespace

CsvWriter::CsvWriter(std::vector<CellField> fields, std::string& out, std::function<void(std::string&)> drain,
                     bool utf8, const CodePage* page)
    : fields_(std::move(fields)), out_(out), drain_(std::move(drain)), utf8_(utf8), page_(page) {}

void CsvWriter::maybeDrain() {
    // Nothing here empties the buffer: the drain function has to, or the same text is handed over
    // again at the next call.
    if (drain_ && out_.size() >= kInlineMemo) drain_(out_);
}

void CsvWriter::cell(std::string_view text) {
    if (utf8_) out_ += csvQuote(escapeControls(utf8FromTableText(text, page_), true));
    else out_ += csvQuote(escapeControls(text, true));
}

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
    // Escaper and decoder live across all pieces, so state left at the end of one piece carries
    // into the next; the calls with true after the loop flush what remains.
    ControlEscaper escaper(true);
    Utf8Decoder decoder(page_);
    std::string decoded;
    out_ += '"';
    const bool ok = dbMemoText(*info, [&](std::string_view piece) {
        if (utf8_) {
            decoded.clear();
            decoder.feed(piece, decoded, false);
            piece = decoded;
        }
        std::string escaped;
        escaper.feed(piece, escaped, false);
        for (char c : escaped) {
            if (c == '"') out_ += '"';
            out_ += c;
        }
        maybeDrain();
        return true;
    });
    decoded.clear();
    if (utf8_) decoder.feed({}, decoded, true);
    std::string tail;
    escaper.feed(decoded, tail, true);
    out_ += tail;
    out_ += '"';
    // A failed read still closes the quote, so the row keeps its shape and only the result tells
    // of the failure.
    return ok;
}

bool CsvWriter::record() {
    bool ok = true;
    for (size_t k = 0; k < fields_.size(); ++k) {
        if (k > 0) out_ += ',';
        // Field positions count from 1, so fields_ must follow the table's own field order.
        const int pos = static_cast<int>(k) + 1;
        const char type = fields_[k].type;
        if (isMemoField(fields_[k])) {
            // memoCell() stands first so that an earlier failure does not short-circuit it and
            // drop this cell.
            ok = memoCell(pos) && ok;
            continue;
        }
        const Value v = FIELDGET(pos);
        std::optional<std::string> exact;
        if (type == 'N' || type == 'F') exact = storedDecimal(dbFieldBytes(pos));
        cell(exact ? *exact : csvText(fields_[k], v));
    }
    out_ += "\r\n";
    maybeDrain();
    return ok;
}

}  // namespace pelorix
