// libFuzzer target for the write paths: the input is decoded into a table
// structure and a sequence of table operations (create, append, field
// assignments including memo values of every size, the export's typed puts
// of texts, decimal texts, dates and logicals, delete and recall, commit,
// close and reopen, a copy into a second table, the duplicate field-name
// repair on the result, and phases in which two shared opens of the table
// take, release and contend for record and file locks). The same operations
// are applied to a simple in-memory model, and every table that is opened
// again must hold exactly what the model says: same records, same deletion
// marks, same values; a lock is granted exactly when the model says no other
// open holds a conflicting one. Any error record the model does not expect,
// or any difference, aborts.
#include "app/cell_display.h"
#include "app/duplicate_fields.h"
#include "app/windows.h"
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "fuzz/close_all.h"
#include "fuzz/scratch_dir.h"
#include "table/file_utils.h"
#include "table/table_copy.h"
#include "table/table_ops.h"
#include "table/work_area.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "table_ops_fuzzer: %s\n", what.c_str());
    std::abort();
}

// Reads the input front to back; past its end every byte is 0.
class Bytes {
public:
    Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }
    unsigned upTo(unsigned n) { return n == 0 ? 0 : next() % (n + 1); }  // 0..n
    bool done() const { return i_ >= n_; }
    std::string text(size_t len) {
        std::string s;
        for (size_t k = 0; k < len; ++k) s += static_cast<char>(next());
        return s;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

struct Field {
    std::string name;
    char type;
    int len;
    int dec;
};

struct Record {
    bool deleted = false;
    std::vector<std::optional<Value>> values;  // unset: never assigned (blank)
};

struct Model {
    std::vector<Field> fields;
    std::vector<Record> records;
};

class NoWindows : public Windows {
public:
    void message(const std::string&) override {}
    bool question(const std::string&, bool) override { return false; }
    void busyOpen(const std::string&) override {}
    void busyText(const std::string&) override {}
    void busyClose() override {}
    std::vector<std::string> chooseTables(const std::vector<std::string>&) override { return {}; }
    int chooseFromList(const std::vector<std::string>&, const std::string&) override { return 0; }
    void viewTable(int) override {}
    bool stopRequested() override { return false; }
    void blockInput(bool) override {}
    void pause(int) override {}
    void setTested(bool) override {}
    void showErrorLog(const std::string&) override {}
};

// A private folder holding "dbf", the working directory while an input runs
// (the repair pass works relative to it). The fuzzer's own files (corpus,
// profile) are named relative to the directory it was started in, so that
// one is made current again after each input.
class InScratch {
public:
    InScratch() : back_(fs::current_path()) {
        static const fuzz::ScratchDir dir("pelorix-opsfuzz");
        static const bool made [[maybe_unused]] = fs::create_directory(dir.path() / "dbf");
        fs::current_path(dir.path());
    }
    ~InScratch() { fs::current_path(back_); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

private:
    fs::path back_;
};

Field decodeField(Bytes& in, size_t index) {
    Field f;
    // Some fields share a name, so that the repair pass has work to do.
    f.name = in.upTo(3) == 0 ? "DUPLICADO" : "F" + std::to_string(index + 1);
    switch (in.upTo(4)) {
        case 0: f.type = 'C', f.len = 1 + static_cast<int>(in.upTo(39)), f.dec = 0; break;
        case 1:
            f.type = 'N', f.len = 1 + static_cast<int>(in.upTo(11));
            f.dec = f.len >= 3 ? static_cast<int>(in.upTo(static_cast<unsigned>(std::min(3, f.len - 2)))) : 0;
            break;
        case 2: f.type = 'D', f.len = 8, f.dec = 0; break;
        case 3: f.type = 'L', f.len = 1, f.dec = 0; break;
        default: f.type = 'M', f.len = 10, f.dec = 0; break;
    }
    return f;
}

Value decodeValue(Bytes& in, const Field& f) {
    switch (f.type) {
        case 'C': return Value(in.text(in.upTo(static_cast<unsigned>(f.len))));
        case 'N': {
            // Digits before the point, one kept for the sign.
            const int intDigits = f.len - (f.dec > 0 ? f.dec + 1 : 0) - 1;
            const int64_t limit = intDigits <= 0 ? 0 : static_cast<int64_t>(std::pow(10.0, intDigits)) - 1;
            int64_t whole = static_cast<int64_t>(in.next() | in.next() << 8 | in.next() << 16);
            whole = limit == 0 ? 0 : whole % (limit + 1);
            if (in.next() & 1) whole = -whole;
            if (f.dec == 0) return Value(Number::integer(whole, f.len));
            const int64_t scale = static_cast<int64_t>(std::pow(10.0, f.dec));
            const int64_t frac = static_cast<int64_t>(in.next()) % scale;
            const double v = (static_cast<double>(whole) * scale + (whole < 0 ? -frac : frac)) / scale;
            return Value(Number::floating(v, f.len, f.dec));
        }
        case 'D': return Value(Date{kFirstValidDay + 2400000 + static_cast<int32_t>(in.next() | in.next() << 8)});
        case 'L': return Value((in.next() & 1) != 0);
        default: {
            // Mostly short texts; now and then one beyond the pieces in
            // which long memo values are copied and streamed.
            const unsigned kind = in.upTo(7);
            if (kind == 0) return Value(std::string());
            if (kind == 1) {
                const char c = static_cast<char>(in.next());
                return Value(std::string(70000 + in.next() * 131, c));
            }
            return Value(in.text(in.upTo(255)));
        }
    }
}

// The value a field of a blank record reads as.
Value blankOf(const Field& f) {
    switch (f.type) {
        case 'N': return Value(Number::integer(0, f.len));
        case 'D': return Value(Date{0});
        case 'L': return Value(false);
        default: return Value(std::string());
    }
}

// What a copy into a table of the same structure holds: a destination field
// receives the first source field of its name only, so a field named like
// an earlier one stays blank.
Model copyOf(const Model& m) {
    Model c = m;
    for (size_t k = 0; k < m.fields.size(); ++k) {
        bool earlier = false;
        for (size_t j = 0; j < k; ++j) earlier = earlier || m.fields[j].name == m.fields[k].name;
        if (!earlier) continue;
        for (Record& r : c.records) r.values[k] = blankOf(m.fields[k]);
    }
    return c;
}

List structureOf(const std::vector<Field>& fields) {
    List s;
    for (const Field& f : fields) s.push_back(Value(List{f.name, std::string(1, f.type), f.len, f.dec}));
    return s;
}

// A value as a failure message shows it: its kind and contents, long texts
// by their length and ends.
std::string show(const Value& v) {
    std::string out(1, v.kind());
    out += ':';
    if (v.isText()) {
        const std::string t(v.text());
        if (t.size() <= 80) return out + '"' + t + '"';
        return out + std::to_string(t.size()) + " bytes \"" + t.substr(0, 20) + "...\"" + t.substr(t.size() - 20) + '"';
    }
    if (v.isNumber()) return out + std::to_string(v.number().asDouble());
    if (v.isDate()) return out + std::to_string(v.date().day);
    if (v.isLogical()) return out + (v.logical() ? "T" : "F");
    return out;
}

bool sameValue(const Field& f, const Value& want, const Value& got) {
    switch (f.type) {
        case 'C': {
            if (!got.isText()) return false;
            std::string w(want.text());
            w.resize(static_cast<size_t>(f.len), ' ');
            return got.text() == w;
        }
        case 'N':
            return got.isNumber() &&
                   std::fabs(got.number().asDouble() - want.number().asDouble()) < 1e-9 * (1 + std::fabs(want.number().asDouble()));
        case 'D': return got.isDate() && got.date().day == want.date().day;
        case 'L': return got.isLogical() && got.logical() == want.logical();
        default: return got.isText() && got.text() == want.text();
    }
}

// The table open in the current work area against the model; the field
// names are not compared (the repair pass changes them), positions are.
void verify(const Model& m, const char* what) {
    if (LASTREC() != static_cast<int64_t>(m.records.size()))
        fail(std::string(what) + ": record count " + std::to_string(LASTREC()) + " instead of " +
             std::to_string(m.records.size()));
    if (FCOUNT() != static_cast<int>(m.fields.size())) fail(std::string(what) + ": field count");
    for (size_t r = 0; r < m.records.size(); ++r) {
        DBGOTO(static_cast<int64_t>(r) + 1);
        if (DELETED() != m.records[r].deleted) fail(std::string(what) + ": deletion mark of record " + std::to_string(r + 1));
        for (size_t k = 0; k < m.fields.size(); ++k) {
            const Field& f = m.fields[k];
            const int pos = static_cast<int>(k) + 1;
            const std::optional<Value>& want = m.records[r].values[k];
            if (f.type == 'M') {
                const std::string expect(want ? want->text() : std::string_view());
                const auto info = dbMemoInfo(pos);
                if (!info || !info->text || info->length != expect.size())
                    fail(std::string(what) + ": memo length of record " + std::to_string(r + 1));
                const CellField cell{'M', 10, 0};
                if (cellTextAt(cell, pos) != (expect.empty() ? "<texto>" : "<TEXTO>"))
                    fail(std::string(what) + ": memo cell of record " + std::to_string(r + 1));
            }
            if (!want) continue;
            const Value got = FIELDGET(pos);
            if (!sameValue(f, *want, got))
                fail(std::string(what) + ": value of record " + std::to_string(r + 1) + " field " + std::to_string(pos) +
                     " (" + std::string(1, f.type) + std::to_string(f.len) + "." + std::to_string(f.dec) +
                     "): " + show(got) + " instead of " + show(*want));
        }
    }
}

bool openTable(const char* name, bool shared, bool readOnly) {
    return DBUSEAREA(true, "DBFCDX", Value(name), "OPS", shared, readOnly);
}

// ---- errors the model expects

// Sub-codes of the errors a shared open must raise where the model says so.
constexpr int kLockRequired = 1022;
constexpr int kAppendLockFailed = 1024;

// The error the operation under way is expected to raise (0: none), and how
// often it was raised; the handler fails on any other.
struct ExpectedError {
    int subCode = 0;
    int raised = 0;
};
ExpectedError g_expected;

ErrorAnswer onError(const ErrorRecord& rec) {
    if (g_expected.subCode == 0 || rec.subCode != g_expected.subCode) fail(describe(rec));
    ++g_expected.raised;
    return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break;
}

// Runs `op`, which must raise the error `subCode` exactly once; one that
// allows no default ends the operation by ErrorBreak, caught here.
template <class Op>
void expectError(int subCode, const char* what, Op op) {
    g_expected = {subCode, 0};
    try {
        op();
    } catch (const ErrorBreak&) {
        // The refusal itself.
    }
    const int raised = g_expected.raised;
    g_expected = {};
    if (raised != 1) fail(std::string(what) + ": expected error raised " + std::to_string(raised) + " times");
}

// ---- typed puts

using Form = WorkArea::TextForm;

// One put of the export's typed write path: a text in one of the forms, or a
// logical, for one field; what it returns by the model and, when Ok, the
// value the field reads as afterwards.
struct TypedPut {
    bool logical = false;  // a logical `flag` instead of text
    bool flag = false;
    std::string text;
    Form form = Form::Chars;
    PutResult expect = PutResult::Ok;
    Value value;
};

int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

int digitCount(int64_t v) {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// Decimal text as a server sends it: a sign or none, integer digits (leading
// zeros, and sometimes more than the field has room for), a point or a comma,
// and up to two decimals more than the field keeps. The field holds it
// rounded half away from zero on its last decimal, or asterisks when it does
// not fit.
TypedPut decimalPut(Bytes& in, const Field& f) {
    TypedPut p;
    p.form = Form::Decimal;
    const uint8_t shape = in.next();
    const bool neg = (shape & 1) != 0;
    if (neg) p.text += '-';
    else if (shape & 2) p.text += '+';
    const int intDigits = 1 + static_cast<int>(in.upTo(static_cast<unsigned>(f.len)));
    const int fracDigits = static_cast<int>(in.upTo(static_cast<unsigned>(f.dec + 2)));
    int64_t mant = 0;
    auto digit = [&] {
        const int d = in.next() % 10;
        p.text += static_cast<char>('0' + d);
        mant = mant * 10 + d;
    };
    for (int k = 0; k < intDigits; ++k) digit();
    if (fracDigits > 0 || (shape & 4)) p.text += (shape & 8) ? ',' : '.';
    for (int k = 0; k < fracDigits; ++k) digit();
    int64_t q = mant;  // the value in units of the field's last decimal
    if (fracDigits > f.dec) {
        const int64_t unit = pow10(fracDigits - f.dec);
        q = mant / unit + ((mant % unit) * 2 >= unit ? 1 : 0);
    } else {
        q = mant * pow10(f.dec - fracDigits);
    }
    const bool negative = neg && q != 0;
    const int width = (negative ? 1 : 0) + digitCount(q / pow10(f.dec)) + (f.dec > 0 ? f.dec + 1 : 0);
    p.expect = width <= f.len ? PutResult::Ok : PutResult::WidthError;
    const int64_t signedQ = negative ? -q : q;
    if (f.dec == 0) p.value = Value(Number::integer(signedQ, f.len));
    else p.value = Value(Number::floating(static_cast<double>(signedQ) / static_cast<double>(pow10(f.dec)), f.len, f.dec));
    return p;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// A date as "YYYY-MM-DD" (sometimes with a time after it, as a timestamp's
// text) or "YYYYMMDD": year 0, month 0 or 13 and days past the month's end
// are no date, nor is a text cut short or with a non-digit among its digits.
// The field holds the date, or the empty date.
TypedPut datePut(Bytes& in) {
    TypedPut p;
    const uint8_t shape = in.next();
    const bool iso = (shape & 1) == 0;
    p.form = iso ? Form::IsoDate : Form::CompactDate;
    const int low = in.next();
    const int y = (low | in.next() << 8) % 10000;
    const unsigned m = in.upTo(13);
    const unsigned d = in.upTo(32);
    char buf[16];
    std::snprintf(buf, sizeof buf, iso ? "%04d-%02u-%02u" : "%04d%02u%02u", y, m, d);
    p.text = buf;
    if (iso && (shape & 2)) p.text += " 12:30:00";
    bool valid = y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
    if (shape & 4) {
        const size_t needed = iso ? 10 : 8;
        if (shape & 8) {
            p.text.resize(in.upTo(static_cast<unsigned>(needed - 1)));
        } else {
            static const size_t isoDigits[] = {0, 1, 2, 3, 5, 6, 8, 9};
            const unsigned k = in.upTo(7);
            const char c = static_cast<char>(in.next());
            p.text[iso ? isoDigits[k] : k] = c >= '0' && c <= '9' ? 'x' : c;
        }
        valid = false;
    }
    p.value = Value(Date{valid ? dayFromCalendar(y, m, d) : 0});
    return p;
}

// The put for field `f`: mostly of the form its type takes; now and then of
// another, which the typed path refuses as a type error.
TypedPut decodeTypedPut(Bytes& in, const Field& f) {
    const unsigned natural = f.type == 'N' ? 1 : f.type == 'D' ? 2 : f.type == 'L' ? 3 : 0;
    const unsigned kind = in.upTo(15) == 0 ? in.upTo(3) : natural;
    if (kind != natural) {
        TypedPut p;
        p.expect = PutResult::TypeError;
        p.logical = kind == 3;
        p.flag = true;
        p.form = kind == 1 ? Form::Decimal : kind == 2 ? Form::IsoDate : Form::Chars;
        if (kind == 0) p.text = in.text(in.upTo(12));
        else if (kind == 1) p.text = "12";
        else if (kind == 2) p.text = "2024-02-29";
        return p;
    }
    switch (f.type) {
        case 'N': return decimalPut(in, f);
        case 'D': return datePut(in);
        case 'L': {
            TypedPut p;
            p.logical = true;
            p.flag = (in.next() & 1) != 0;
            p.value = Value(p.flag);
            return p;
        }
        case 'C': {
            // Cut to the field, or padded with blanks.
            TypedPut p;
            p.text = in.text(in.upTo(static_cast<unsigned>(f.len + 8)));
            p.value = Value(p.text);
            return p;
        }
        default: {
            TypedPut p;
            p.text = decodeValue(in, f).text();
            p.value = Value(p.text);
            return p;
        }
    }
}

// Applies the model's outcome of put `p` to field `k` of record `r`: the new
// value, nothing for a type error, and for a number that did not fit the
// asterisks it left, checked here and replaced by the field's model value
// again (so that the model keeps a value for every field).
void afterTypedPut(Model& m, size_t r, size_t k, const TypedPut& p, PutResult got, WorkArea& wa) {
    const Field& f = m.fields[k];
    const int pos = static_cast<int>(k) + 1;
    if (got != p.expect)
        fail("typed put into " + std::string(1, f.type) + std::to_string(f.len) + "." + std::to_string(f.dec) +
             " of \"" + p.text + "\": result " + std::to_string(static_cast<int>(got)) + " instead of " +
             std::to_string(static_cast<int>(p.expect)));
    if (got == PutResult::Ok) m.records[r].values[k] = p.value;
    if (got != PutResult::WidthError) return;
    if (wa.fieldBytes(pos) != std::string(static_cast<size_t>(f.len), '*'))
        fail("a number too wide for its field left \"" + std::string(wa.fieldBytes(pos)) + "\"");
    const Value back = m.records[r].values[k].value_or(blankOf(f));
    if (!wa.storeField(pos, back)) fail("field assignment after a too wide number");
    m.records[r].values[k] = back;
}

// One typed put into field `k` of record `r` (the current record of `wa`).
void typedPut(Bytes& in, Model& m, WorkArea& wa, size_t r, size_t k) {
    const TypedPut p = decodeTypedPut(in, m.fields[k]);
    const int pos = static_cast<int>(k) + 1;
    const PutResult got = p.logical ? wa.putLogical(pos, p.flag) : wa.putText(pos, p.text, p.form);
    afterTypedPut(m, r, k, p, got, wa);
}

// The export's way for one row: the record made ready once, then typed puts
// into some of its fields straight into the record buffer.
void typedRow(Bytes& in, Model& m, WorkArea& wa, size_t r) {
    char* rec = wa.recordForChange();
    if (rec == nullptr) fail("record not ready for change");
    const unsigned puts = 1 + in.upTo(static_cast<unsigned>(m.fields.size() - 1));
    for (unsigned n = 0; n < puts; ++n) {
        const size_t k = in.upTo(static_cast<unsigned>(m.fields.size() - 1));
        const TypedPut p = decodeTypedPut(in, m.fields[k]);
        const FieldDesc& f = *wa.visibleField(static_cast<int>(k) + 1);
        const PutResult got =
            p.logical ? WorkArea::putLogicalInto(rec, f, p.flag) : wa.putTextInto(rec, f, p.text, p.form);
        afterTypedPut(m, r, k, p, got, wa);
    }
}

// ---- two shared opens and their locks

// The locks one shared open holds by the model.
struct Holder {
    std::vector<int64_t> records;
    bool file = false;
    bool has(int64_t r) const { return std::find(records.begin(), records.end(), r) != records.end(); }
    bool covers(int64_t r) const { return file || has(r); }
};

// The work areas' own account of their locks must be the model's.
void checkLocks(const int (&areas)[2], const Holder (&holders)[2]) {
    for (int h = 0; h < 2; ++h) {
        const WorkArea* wa = workAreaAt(areas[h]);
        std::vector<int64_t> held = wa->lockedRecords(), want = holders[h].records;
        std::sort(held.begin(), held.end());
        std::sort(want.begin(), want.end());
        if (wa->fileLocked() != holders[h].file || held != want)
            fail("locks of shared open " + std::to_string(h + 1) + " differ from the model");
    }
}

// RLOCK at record `r` (one past the last: the phantom record): releases the
// record locks held, then is granted unless the other open holds that
// record or the file. A file lock already covers every record.
void recordLock(Holder& mine, const Holder& other, int64_t r) {
    DBGOTO(r);
    bool want = true;
    if (!mine.file) {
        mine.records.clear();
        want = !other.covers(r);
        if (want) mine.records.push_back(r);
    }
    if (RLOCK() != want) fail("RLOCK of record " + std::to_string(r) + (want ? " refused" : " granted"));
}

// FLOCK: releases the record locks held, then is granted unless the other
// open holds any lock.
void fileLock(Holder& mine, const Holder& other) {
    bool want = true;
    if (!mine.file) {
        mine.records.clear();
        want = !other.file && other.records.empty();
        mine.file = want;
    }
    if (FLOCK() != want) fail(std::string("FLOCK ") + (want ? "refused" : "granted"));
}

// DBAPPEND in a shared open: the new record is locked (the other record
// locks released first) unless a file lock or a lock of that record is
// held already; refused with "Append lock failed" when the other open holds
// the file or that (phantom) record.
void sharedAppend(Model& m, Holder& mine, const Holder& other) {
    const int64_t newRec = static_cast<int64_t>(m.records.size()) + 1;
    bool want = true;
    if (!mine.covers(newRec)) {
        mine.records.clear();
        want = !other.covers(newRec);
        if (want) mine.records.push_back(newRec);
    }
    bool appended = false;
    if (want) appended = DBAPPEND();
    else expectError(kAppendLockFailed, "append against a lock", [&] { appended = DBAPPEND(); });
    if (appended != want) fail(std::string("shared append ") + (want ? "refused" : "granted"));
    if (appended) m.records.push_back(Record{false, std::vector<std::optional<Value>>(m.fields.size())});
}

// A change of record `r` in a shared open: allowed under its lock or the
// file lock; otherwise refused with "Lock required", whichever way it is
// tried, and the record stays as it was.
void sharedChange(Bytes& in, Model& m, WorkArea& wa, const Holder& mine, size_t r) {
    DBGOTO(static_cast<int64_t>(r) + 1);
    const size_t k = in.upTo(static_cast<unsigned>(m.fields.size() - 1));
    const int pos = static_cast<int>(k) + 1;
    const unsigned how = in.upTo(3);
    if (!mine.covers(static_cast<int64_t>(r) + 1)) {
        expectError(kLockRequired, "change without a lock", [&] {
            if (how == 0) FIELDPUT(pos, decodeValue(in, m.fields[k]));
            else if (how == 1) wa.putText(pos, "x", Form::Chars);
            else if (how == 2) DBDELETE();
            else wa.recordForChange();
        });
        return;
    }
    switch (how) {
        case 0: {
            Value v = decodeValue(in, m.fields[k]);
            if (FIELDPUT(pos, v).isNil()) fail("shared field assignment");
            m.records[r].values[k] = std::move(v);
            break;
        }
        case 1: typedPut(in, m, wa, r, k); break;
        case 2: {
            const bool del = (in.next() & 1) != 0;
            if (!(del ? DBDELETE() : DBRECALL())) fail("shared delete or recall");
            m.records[r].deleted = del;
            break;
        }
        default: typedRow(in, m, wa, r); break;
    }
}

// Closes the exclusive open of T and opens it twice, shared, in two work
// areas; a sequence of lock operations, appends, changes and cross-checks
// runs on either open; both are closed again and T reopened exclusively.
void sharedPhase(Bytes& in, Model& m) {
    DBCLOSEAREA();
    int areas[2];
    for (int h = 0; h < 2; ++h) {
        if (!DBUSEAREA(true, "DBFCDX", Value("dbf\\T"), h == 0 ? "OPS" : "OPS2", true, false))
            fail("shared open " + std::to_string(h + 1));
        areas[h] = SELECT();
    }
    Holder holders[2];
    const unsigned steps = 1 + in.upTo(31);
    for (unsigned step = 0; step < steps && !in.done(); ++step) {
        const int h = in.next() & 1;
        DBSELECTAREA(areas[h]);
        WorkArea& wa = *currentWorkArea();
        Holder& mine = holders[h];
        const Holder& other = holders[1 - h];
        const size_t count = m.records.size();
        switch (in.upTo(7)) {
            case 0:
            case 1: recordLock(mine, other, 1 + static_cast<int64_t>(in.upTo(static_cast<unsigned>(count)))); break;
            case 2: fileLock(mine, other); break;
            case 3:
                DBUNLOCK();
                mine = Holder{};
                break;
            case 4: sharedAppend(m, mine, other); break;
            case 5:
            case 6:
                if (count > 0) sharedChange(in, m, wa, mine, in.upTo(static_cast<unsigned>(count - 1)));
                break;
            default: {  // what each open wrote is there for the other
                for (int a : areas) {
                    DBSELECTAREA(a);
                    DBCOMMIT();
                }
                DBSELECTAREA(areas[1 - h]);
                verify(m, "other shared open");
                break;
            }
        }
        checkLocks(areas, holders);
    }
    for (int a : areas) {
        DBSELECTAREA(a);
        DBCLOSEAREA();
    }
    if (!openTable("dbf\\T", false, false)) fail("reopen after the shared opens");
}

void run(Bytes& in) {
    Model m;
    const size_t nFields = 1 + in.upTo(5);
    for (size_t k = 0; k < nFields; ++k) m.fields.push_back(decodeField(in, k));
    FERASE(Value("dbf\\T.dbf"));
    FERASE(Value("dbf\\T.fpt"));
    if (!DBCREATE(Value("dbf\\T"), Value(structureOf(m.fields)), "DBFCDX")) fail("create");
    if (!openTable("dbf\\T", false, false)) fail("open");

    for (int steps = 0; steps < 64 && !in.done(); ++steps) {
        switch (in.upTo(10)) {
            case 0:
            case 1: {  // append, with some values
                if (!DBAPPEND()) fail("append");
                m.records.push_back(Record{false, std::vector<std::optional<Value>>(m.fields.size())});
                [[fallthrough]];
            }
            case 2: {  // assign a field of some record
                if (m.records.empty()) break;
                const size_t r = in.upTo(static_cast<unsigned>(m.records.size() - 1));
                const size_t k = in.upTo(static_cast<unsigned>(m.fields.size() - 1));
                DBGOTO(static_cast<int64_t>(r) + 1);
                Value v = decodeValue(in, m.fields[k]);
                if (FIELDPUT(static_cast<int>(k) + 1, v).isNil()) fail("field assignment");
                m.records[r].values[k] = std::move(v);
                break;
            }
            case 3: {  // delete or recall
                if (m.records.empty()) break;
                const size_t r = in.upTo(static_cast<unsigned>(m.records.size() - 1));
                DBGOTO(static_cast<int64_t>(r) + 1);
                const bool del = (in.next() & 1) != 0;
                if (del) DBDELETE();
                else DBRECALL();
                m.records[r].deleted = del;
                break;
            }
            case 4: DBCOMMIT(); break;
            case 5: {  // close, reopen shared read-only and exclusive
                DBCLOSEAREA();
                if (!openTable("dbf\\T", true, true)) fail("reopen shared");
                verify(m, "reopened shared");
                DBCLOSEAREA();
                if (!openTable("dbf\\T", false, false)) fail("reopen");
                break;
            }
            case 6: {  // copy into a second table and check the copy
                DBCLOSEAREA();
                FERASE(Value("dbf\\C.dbf"));
                FERASE(Value("dbf\\C.fpt"));
                if (!DBCREATE(Value("dbf\\C"), Value(structureOf(m.fields)), "DBFCDX")) fail("create copy");
                if (!openTable("dbf\\C", false, false)) fail("open copy");
                if (!__DBAPP(Value("dbf\\T")) && !m.records.empty()) fail("copy");
                DBCOMMIT();
                const Model copied = copyOf(m);
                verify(copied, "copy");
                DBCLOSEAREA();
                if (!openTable("dbf\\C", true, true)) fail("reopen copy");
                verify(copied, "reopened copy");
                DBCLOSEAREA();
                if (!openTable("dbf\\T", false, false)) fail("reopen");
                break;
            }
            case 7: {  // read back the current state without closing
                verify(m, "open table");
                break;
            }
            case 8:
            case 9: {  // the export's typed puts: one field, or a row
                if (m.records.empty()) break;
                const size_t r = in.upTo(static_cast<unsigned>(m.records.size() - 1));
                DBGOTO(static_cast<int64_t>(r) + 1);
                WorkArea& wa = *currentWorkArea();
                if (in.next() & 1) typedRow(in, m, wa, r);
                else typedPut(in, m, wa, r, in.upTo(static_cast<unsigned>(m.fields.size() - 1)));
                break;
            }
            default: sharedPhase(in, m); break;
        }
    }
    DBCLOSEAREA();
    if (!openTable("dbf\\T", false, true)) fail("final open");
    verify(m, "final");
    DBCLOSEAREA();

    // The repair pass over both tables: names may change, values must not.
    NoWindows w;
    std::vector<std::string> failed;
    repairDuplicateFieldNames(w, &failed);
    if (!failed.empty()) fail("repair pass failed on " + failed.front());
    if (!openTable("dbf\\T", false, true)) fail("open after repair");
    verify(m, "after repair");
    DBCLOSEAREA();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InScratch here;
    FERASE(Value("dbf\\C.dbf"));
    FERASE(Value("dbf\\C.fpt"));
    // Nothing here should raise an error but the refusals of locks that the
    // model expects: the files are the table layer's own and every value
    // given as a value fits its field.
    g_expected = {};
    ScopedErrorHandler handler(onError);
    Bytes in(data, size);
    try {
        run(in);
    } catch (const ErrorBreak& e) {
        fail(e.what());
    }
    fuzz::closeEverything();
    return 0;
}
