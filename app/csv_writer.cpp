#include "app/csv_writer.h"

#include "app/terminal_text.h"
#include "table/field_codec.h"
#include "table/table_ops.h"

#include <optional>

namespace pelorix {

namespace {

std::string_view trimmedBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    while (b < e && s[b] == ' ') ++b;
    return s.substr(b, e - b);
}

// The text of a stored N/F field when it is a plain decimal number (blanks,
// optional sign, digits with at most one point): written as stored, so that
// no digit is lost or rounded on the way. nullopt for anything else.
std::optional<std::string_view> storedDecimal(std::string_view bytes) {
    const std::string_view t = trimmedBlanks(bytes);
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

// Printable ASCII goes out as it is: every code page reads it as itself, it
// has nothing to escape, and it needs quotes only for a comma or a quote.
// 0: not all printable ASCII; 1: plain; 2: to be quoted.
int asciiCellKind(std::string_view text) {
    int kind = 1;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return 0;
        if (b == ',' || b == '"') kind = 2;
    }
    return kind;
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
    switch (asciiCellKind(text)) {
        case 1: out_ += text; return;
        case 2:
            out_ += '"';
            for (const char c : text) {
                if (c == '"') out_ += '"';
                out_ += c;
            }
            out_ += '"';
            return;
        default: break;
    }
    if (utf8_) out_ += csvQuote(escapeControls(utf8FromTableText(text, page_), true));
    else out_ += csvQuote(escapeControls(text, true));
}

// The cell of a field read from its stored bytes, as csvText() gives it of the
// field's value; false for the types read through their value.
bool CsvWriter::storedCell(const CellField& f, int pos) {
    switch (f.type) {
        case 'C': {
            const std::string_view b = dbFieldBytes(pos);
            size_t n = b.size();
            while (n > 0 && b[n - 1] == ' ') --n;
            cell(b.substr(0, n));
            return true;
        }
        case 'N':
        case 'F':
            if (const auto exact = storedDecimal(dbFieldBytes(pos))) {
                out_ += *exact;  // digits, sign and point: nothing to quote or escape
                return true;
            }
            return false;
        case 'D': {
            const std::string_view b = dbFieldBytes(pos);
            if (f.len != 8 || b.size() != 8) return false;
            // A stored date is written YYYY-MM-DD; anything else is the empty date.
            if (isStoredDate(b.data())) {
                out_.append(b.data(), 4);
                out_ += '-';
                out_.append(b.data() + 4, 2);
                out_ += '-';
                out_.append(b.data() + 6, 2);
            }
            return true;
        }
        case 'L': {
            const std::string_view b = dbFieldBytes(pos);
            if (b.empty()) return false;
            out_ += storedLogical(b[0]) ? 'T' : 'F';
            return true;
        }
        default: return false;
    }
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
    if (!info || !info->text) {
        cell(csvText(fields_[static_cast<size_t>(pos - 1)], FIELDGET(pos)));
        return true;
    }
    if (info->length <= kInlineMemo) {
        // The text as a whole, in a buffer kept from value to value; a value
        // that cannot be read is an empty cell (the error has been raised).
        memoText_.clear();
        if (!dbMemoText(*info, [&](std::string_view piece) {
                memoText_ += piece;
                return true;
            }))
            memoText_.clear();
        cell(memoText_);
        return true;
    }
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
    return ok;
}

bool CsvWriter::record() {
    bool ok = true;
    for (size_t k = 0; k < fields_.size(); ++k) {
        if (k > 0) out_ += ',';
        const int pos = static_cast<int>(k) + 1;
        if (isMemoField(fields_[k])) {
            ok = memoCell(pos) && ok;
            continue;
        }
        // storedCell took every N or F field whose stored text is exact.
        if (storedCell(fields_[k], pos)) continue;
        cell(csvText(fields_[k], FIELDGET(pos)));
    }
    out_ += "\r\n";
    maybeDrain();
    return ok;
}

}  // namespace pelorix
