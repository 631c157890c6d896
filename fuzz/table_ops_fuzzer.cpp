// libFuzzer target for the write paths: the input is decoded into a table
// structure and a sequence of table operations (create, append, field
// assignments including memo values of every size, delete and recall,
// commit, close and reopen, a copy into a second table, and the duplicate
// field-name repair on the result). The same operations are applied to a
// simple in-memory model, and every table that is opened again must hold
// exactly what the model says: same records, same deletion marks, same
// values. Any error record, or any difference, aborts.
#include "app/cell_display.h"
#include "app/duplicate_fields.h"
#include "app/windows.h"
#include "base/error.h"
#include "base/value.h"
#include "fuzz/close_all.h"
#include "fuzz/scratch_dir.h"
#include "table/file_utils.h"
#include "table/table_copy.h"
#include "table/table_ops.h"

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
        const std::string& t = v.text();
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
            std::string w = want.text();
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
                const std::string expect = want ? want->text() : std::string();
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

void run(Bytes& in) {
    Model m;
    const size_t nFields = 1 + in.upTo(5);
    for (size_t k = 0; k < nFields; ++k) m.fields.push_back(decodeField(in, k));
    FERASE(Value("dbf\\T.dbf"));
    FERASE(Value("dbf\\T.fpt"));
    if (!DBCREATE(Value("dbf\\T"), Value(structureOf(m.fields)), "DBFCDX")) fail("create");
    if (!openTable("dbf\\T", false, false)) fail("open");

    for (int steps = 0; steps < 64 && !in.done(); ++steps) {
        switch (in.upTo(7)) {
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
            default: {  // read back the current state without closing
                verify(m, "open table");
                break;
            }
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
    // Nothing here should ever raise an error: the files are the table
    // layer's own and every value fits its field.
    ScopedErrorHandler handler([](const ErrorRecord& rec) -> ErrorAnswer { fail(describe(rec)); });
    Bytes in(data, size);
    try {
        run(in);
    } catch (const ErrorBreak& e) {
        fail(e.what());
    }
    fuzz::closeEverything();
    return 0;
}
