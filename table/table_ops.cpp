/*
 * Runs the table commands on numbered work areas, at most one open table in each, and leaves
 * record, field, memo and lock work to WorkArea. Creating and opening build a WorkArea outside the
 * registry, check its alias and only then install it, so a refused table never becomes visible to
 * other commands. Later calls reach the table through a cached pointer to the current area, which
 * has to be cleared whenever the selection or the set of areas changes. An area may be selected
 * while nothing is open in it; calls then either raise "Workarea not in use" or quietly return a
 * neutral value.
 */
#include "table/table_ops.h"

#include "base/error.h"
#include "base/file_names.h"
#include "table/table_errors.h"
#include "table/work_area.h"

#include <map>
#include <memory>

namespace pelorix {

namespace {

constexpr int kMaxArea = 65534;

// Owns the open tables of one thread. An area without a table has no entry, and lowestFree()
// relies on the map being sorted by number.
struct Registry {
    std::map<int, std::unique_ptr<WorkArea>> areas;
    // One flag for the whole thread, not one per area; DBUSEAREA and DBAPPEND reset it, NETERR
    // reads and sets it.
    bool netErr = false;
};

// The current area's number and its object (`area`, valid while `known`:
// every change of the number or of the registry's areas clears it).
// Constant-initialised and trivially destroyed, so that reading it (every
// FIELDGET, DBSKIP, EOF) is a plain thread-local access, with no call that
// first makes the thread's copy.
struct Current {
    // May name an area with no open table; selecting an area does not create an entry.
    int number = 1;
    bool known = false;
    // Not owned. Null with `known` set means that the area was looked up and is empty.
    WorkArea* area = nullptr;
};

// Every thread has its own work areas and current area, so that tables
// exported side by side on worker threads never see each other's areas.
thread_local Registry g_registry;
thread_local constinit Current g_current;
inline Registry& reg() { return g_registry; }

WorkArea* areaAt(int n) {
    auto& a = reg().areas;
    auto it = a.find(n);
    return it == a.end() ? nullptr : it->second.get();
}

// Slow path of cur(). It also caches a null result, so repeated calls on an empty area skip the
// map search too. Kept out of line so that cur() stays small where it is inlined.
[[gnu::noinline]] WorkArea* refreshCurrent() {
    Current& c = g_current;
    c.area = areaAt(c.number);
    c.known = true;
    return c.area;
}

inline WorkArea* cur() { return g_current.known ? g_current.area : refreshCurrent(); }

// Does not check the range or whether a table is open there; callers pass a valid number. The
// lookup is put off until cur() is next called.
void selectArea(int n) {
    g_current.number = n;
    g_current.known = false;
}

// The cache is cleared even when `n` is already the current area: a null cached while the area was
// empty would otherwise hide the new table.
void installArea(int n, std::unique_ptr<WorkArea> wa) {
    reg().areas[n] = std::move(wa);
    g_current.known = false;
}

// Walks the sorted numbers until one differs from the expected count: with areas 1, 2 and 4 open,
// `n` reaches 3, meets 4 and stops, giving 3. Returns 0 when every number up to kMaxArea is taken.
int lowestFree() {
    auto& a = reg().areas;
    int n = 1;
    for (const auto& [k, v] : a) {
        if (k != n) break;
        ++n;
    }
    return n <= kMaxArea ? n : 0;
}

// The current work area, or raises "Workarea not in use" for `op`.
inline WorkArea* need(const char* op) {
    WorkArea* wa = cur();
    if (!wa) tblerr::noWorkArea(op);
    return wa;
}

// No driver given counts as the built-in one. The comparison ignores case, so "dbfcdx" is
// accepted.
bool knownDriver(const std::optional<std::string>& driver) {
    if (!driver) return true;
    std::string d = upperAscii(*driver);
    if (d.size() > 32) d.resize(32);
    return d == "DBFCDX";
}

// Lower-case letters are refused, so the text must be upper-cased before it gets here.
bool isAliasChar(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || c == '_') return true;
    return !first && c >= '0' && c <= '9';
}

// Data-model rule of an alias (already upper-cased and trimmed).
bool validAlias(const std::string& a) {
    if (a.empty()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!isAliasChar(a[k], k == 0)) return false;
    // A single letter A to K addresses areas 1 to 11 in resolveAlias(), so a table with such an
    // alias could never be found by it. M is reserved as well; L, for example, is allowed.
    if (a.size() == 1 && ((a[0] >= 'A' && a[0] <= 'K') || a[0] == 'M')) return false;
    return true;
}

// Exact comparison, so `a` must already be upper-cased. 0 is free to mean "not found" because area
// numbers start at 1.
int findAlias(const std::string& a) {
    for (const auto& [n, wa] : reg().areas)
        if (wa->alias() == a) return n;
    return 0;
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Alias lookup text as DBSELECTAREA / SELECT take it: leading spaces skipped,
// upper-cased, ended at the first space, at most 63 characters.
std::string lookupText(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && text[b] == ' ') ++b;
    size_t e = b;
    while (e < text.size() && text[e] != ' ') ++e;
    std::string s = upperAscii(text.substr(b, e - b));
    // The same limit that checkAlias() applies to a given alias, so an overlong name is cut alike
    // when it is set and when it is looked up.
    if (s.size() > 63) s.resize(63);
    return s;
}

// Area number addressed by the text; 0 when unknown or invalid.
int resolveAlias(const std::string& s) {
    // Digits are taken as an area number without asking whether it is open or in range: "12" gives
    // 12 even if area 12 is empty. The caller deals with numbers out of range.
    if (allDigits(s)) {
        long v = 0;
        for (char c : s) {
            v = v * 10 + (c - '0');
            // Stops a long digit string from overflowing. The value is far above kMaxArea by then,
            // so the remaining digits cannot bring it back into range.
            if (v > 1000000) break;
        }
        return static_cast<int>(v);
    }
    if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'K') return s[0] - 'A' + 1;
    if (!validAlias(s)) return 0;
    return findAlias(s);
}

// Does nothing for an empty area. The number stays selected, so closing the current table leaves
// its area current but empty.
void closeArea(int n) {
    auto& a = reg().areas;
    auto it = a.find(n);
    if (it == a.end()) return;
    // Taken out of the registry before close() runs, so that an error thrown while closing cannot
    // leave a half-closed table in the area; the local pointer still destroys the object.
    std::unique_ptr<WorkArea> wa = std::move(it->second);
    a.erase(it);
    g_current.known = false;
    wa->close();
}

// The default is cut to 32 characters, a given alias to 63. A drive prefix left in the name is
// dropped, so "C:orders" becomes "ORDERS". The result may still break the alias rule, for example
// with a hyphen in it; checkAlias() then refuses it.
std::string defaultAlias(const std::string& completed) {
    std::string base = stripExtension(baseName(completed));
    const size_t colon = base.rfind(':');
    if (colon != std::string::npos) base = base.substr(colon + 1);
    base = upperAscii(base);
    if (base.size() > 32) base.resize(32);
    return base;
}

// Verifies and installs the alias; false (error raised) when refused.
bool checkAlias(WorkArea& wa, const std::optional<std::string>& given) {
    std::string a;
    if (given) {
        a = upperAscii(trimRight(*given));
        if (a.size() > 63) a.resize(63);
    } else {
        a = defaultAlias(wa.fileName());
    }
    if (!validAlias(a)) {
        tblerr::illegalAlias(a);
        return false;
    }
    // The work area is not in the registry yet, so it cannot collide with itself here.
    if (findAlias(a) != 0) {
        tblerr::aliasInUse(a);
        return false;
    }
    wa.setAlias(a);
    return true;
}

}  // namespace

// ------------------------------------------------------------------ create / open

bool DBCREATE(const Value& fileName, const Value& structure, std::optional<std::string> driver,
              std::optional<bool> newArea, std::optional<std::string> alias, std::optional<std::string>,
              std::optional<std::string>, std::optional<int>) {
    const char* op = "DBCREATE";
    bool argsOk = fileName.isText() && structure.isList();
    if (argsOk) {
        for (const Value& e : structure.list()) {
            // Each entry needs name, type, length and decimals, in this order; a fifth entry with
            // the flags is optional and read further down.
            if (!e.isList() || e.list().size() < 4 || !e.list()[0].isText() || !e.list()[1].isText() ||
                !e.list()[2].isNumber() || !e.list()[3].isNumber()) {
                argsOk = false;
                break;
            }
        }
    }
    if (!argsOk) {
        tblerr::argument(1014, op);
        return false;
    }
    if (!knownDriver(driver)) {
        tblerr::argument(1015, op);
        return false;
    }
    if (structure.list().empty()) {  // implementer's choice: refused as a bad argument
        tblerr::argument(1014, op);
        return false;
    }
    const int prev = g_current.number;
    // Selects the former area again on every early return and when an error unwinds. It restores
    // only the selection: a table closed to make room stays closed.
    struct Restore {
        int prev;
        bool active = true;
        ~Restore() {
            if (active) selectArea(prev);
        }
    } restore{prev};

    int area;
    // Three cases: not given creates the file and closes it again, true keeps it open in a free
    // area, false keeps it open in the current area, whose table is closed first. The argument
    // checks above come before that close, so a malformed call leaves the open table alone.
    if (!newArea.has_value() || *newArea) {
        area = lowestFree();
    } else {
        area = g_current.number;
        closeArea(area);
    }
    const std::string completed = withDefaultExtension(fileName.text(), ".dbf");
    std::vector<FieldDesc> fields;
    // Starts at 1 because the first byte of a DBF record is the deletion mark. Fields of length 10
    // and 5 get offsets 1 and 11, and the final value 16 is the record length. Kept in 64 bits so
    // that the sum cannot wrap before the limit check.
    uint64_t offset = 1;
    bool hasMemo = false;
    for (const Value& e : structure.list()) {
        const List& l = e.list();
        const double flags = l.size() >= 5 && l[4].isNumber() ? l[4].number().asDouble() : 0.0;
        CreateField cf = fieldFromStructure(l[0].text(), l[1].text(), l[2].number().asDouble(),
                                            l[3].number().asDouble(), flags);
        // The one refusal in this loop that ends the call without raising an error here.
        if (cf.blankName) return false;
        if (cf.refused) {
            tblerr::argument(1014, op);
            return false;
        }
        if (cf.notReopenable) {
            tblerr::createError(completed);
            return false;
        }
        // The clamp only keeps the cast in range; a structure that reaches it is refused by the
        // record length check after the loop.
        cf.field.offset = static_cast<uint32_t>(offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : offset);
        cf.field.index = static_cast<uint32_t>(fields.size());
        offset += cf.field.len;
        if (cf.field.memo) hasMemo = true;
        fields.push_back(std::move(cf.field));
    }
    // Header above 65535 bytes, or a record above 65535 bytes (implementer's
    // choice: the same "Create error" 1021): refused before any file exists.
    if (fields.size() > kMaxFields || offset > kMaxRecordLength) {
        tblerr::createError(completed);
        return false;
    }
    auto wa = std::make_unique<WorkArea>(area);
    if (!wa->createTable(completed, std::move(fields), static_cast<uint32_t>(offset), hasMemo)) return false;
    if (!newArea.has_value()) {
        wa->close();  // nothing is rewritten
        return true;
    }
    if (!checkAlias(*wa, alias)) return false;
    installArea(area, std::move(wa));
    selectArea(area);
    // Success with the table left open: the new area stays current.
    restore.active = false;
    return true;
}

bool DBUSEAREA(std::optional<bool> newArea, std::optional<std::string> driver, const Value& fileName,
               std::optional<std::string> alias, std::optional<bool> shared, std::optional<bool> readOnly,
               std::optional<std::string>, std::optional<int>) {
    const char* op = "DBUSEAREA";
    Registry& r = reg();
    // The area is selected or emptied before the arguments are checked and is not restored on
    // failure. A caller that needs its former area must select it again itself, as __DBAPP does.
    if (newArea.value_or(false)) {
        const int n = lowestFree();
        if (n > 0) selectArea(n);
    } else {
        closeArea(g_current.number);
    }
    r.netErr = false;
    if (!knownDriver(driver)) {
        tblerr::argument(1015, op);
        return false;
    }
    if (!fileName.isText() || fileName.text().empty()) {
        tblerr::argument(1005, op);
        return false;
    }
    const std::string completed = withDefaultExtension(fileName.text(), ".dbf");
    auto wa = std::make_unique<WorkArea>(g_current.number);
    if (!wa->openTable(completed, shared.value_or(false), readOnly.value_or(false))) return false;
    if (!checkAlias(*wa, alias)) return false;
    installArea(g_current.number, std::move(wa));
    return true;
}

// ------------------------------------------------------------------ work areas

void DBSELECTAREA(int area) {
    if (area >= 1 && area <= kMaxArea) {
        selectArea(area);
        return;
    }
    // A number out of range, 0 included, asks for the lowest free area. If none is free, the
    // selection stays as it was.
    const int n = lowestFree();
    if (n > 0) selectArea(n);
}

void DBSELECTAREA(std::string_view alias) {
    for (;;) {
        const std::string s = lookupText(alias);
        // Digits go to the numeric overload, so that "0" selects a free area instead of raising
        // the alias error.
        if (allDigits(s)) {
            DBSELECTAREA(resolveAlias(s));
            return;
        }
        const int n = resolveAlias(s);
        if (n > 0) {
            selectArea(n);
            return;
        }
        // The lookup is repeated on Retry because the handler may have opened the wanted table
        // meanwhile. With the default answer the selection stays unchanged.
        if (tblerr::aliasNotFound(std::string(alias)) != ErrorAnswer::Retry) return;
    }
}

int SELECT() { return g_current.number; }

// Raises no error; 0 means unknown. Numbers and the letters A to K are answered without a table
// being open: "C" gives 3.
int SELECT(std::string_view alias) { return resolveAlias(lookupText(alias)); }

std::string ALIAS(std::optional<int> area) {
    WorkArea* wa = areaAt(area.value_or(g_current.number));
    return wa ? wa->alias() : std::string();
}

// ------------------------------------------------------------------ records

bool DBAPPEND(bool releaseLocks) {
    // Reset before the area is looked up, so a flag from an earlier call does not survive even
    // when no table is open.
    reg().netErr = false;
    WorkArea* wa = need("DBAPPEND");
    return wa ? wa->append(releaseLocks) : false;
}

// Returns the value from before the call, also when a new one is set.
bool NETERR(std::optional<bool> newValue) {
    const bool prev = reg().netErr;
    if (newValue) reg().netErr = *newValue;
    return prev;
}

int64_t LASTREC() {
    WorkArea* wa = cur();
    return wa ? wa->recCount() : 0;
}

int64_t RECCOUNT() { return LASTREC(); }

int64_t RECNO() {
    WorkArea* wa = cur();
    return wa ? wa->recNo() : 0;
}

void DBGOTO(int64_t recNo) {
    if (WorkArea* wa = need("DBGOTO")) wa->goTo(recNo);
}

void DBGOTOP() {
    if (WorkArea* wa = need("DBGOTOP")) wa->goTop();
}

void DBGOBOTTOM() {
    if (WorkArea* wa = need("DBGOBOTTOM")) wa->goBottom();
}

void DBSKIP(int64_t count) {
    if (WorkArea* wa = need("DBSKIP")) wa->skip(count);
}

// BOF and EOF are both true without a table, so a loop that runs until EOF ends at once.
bool BOF() {
    WorkArea* wa = cur();
    return wa ? wa->bof() : true;
}

bool EOF() {
    WorkArea* wa = cur();
    return wa ? wa->eof() : true;
}

bool DELETED() {
    WorkArea* wa = cur();
    return wa ? wa->deleted() : false;
}

bool DBDELETE() {
    WorkArea* wa = need("DBDELETE");
    return wa ? wa->setDeleted(true) : false;
}

bool DBRECALL() {
    WorkArea* wa = need("DBRECALL");
    return wa ? wa->setDeleted(false) : false;
}

void DBCOMMIT() {
    if (WorkArea* wa = need("DBCOMMIT")) wa->commit();
}

void DBCLOSEAREA() { closeArea(g_current.number); }

void DBCLOSEALL() {
    // The numbers are collected first because closeArea() erases from the map, which must not
    // happen while it is being iterated.
    std::vector<int> open;
    for (const auto& [n, wa] : reg().areas) open.push_back(n);
    std::exception_ptr first;
    for (int n : open) {
        try {
            closeArea(n);
        } catch (...) {
            // One failing close does not keep the others from being closed. Only the first error
            // is kept, and it is thrown again once area 1 is selected.
            if (!first) first = std::current_exception();
        }
    }
    selectArea(1);
    if (first) std::rethrow_exception(first);
}

// ------------------------------------------------------------------ fields

Value FIELDGET(int pos) {
    WorkArea* wa = cur();
    return wa ? wa->getField(pos) : Value();
}

// An empty Value comes back both when no table is open and when the store did not succeed;
// otherwise the value is returned.
Value FIELDPUT(int pos, Value value) {
    WorkArea* wa = cur();
    if (!wa || !wa->storeField(pos, value)) return Value();
    return value;
}

Value FIELDGETNAME(std::string_view name) {
    WorkArea* wa = cur();
    if (!wa) return Value();
    const int pos = wa->fieldPos(name);
    // Positions count from 1, so 0 means there is no field of that name.
    return pos ? wa->getField(pos) : Value();
}

Value FIELDPUTNAME(std::string_view name, Value value) {
    WorkArea* wa = cur();
    if (!wa) return Value();
    const int pos = wa->fieldPos(name);
    if (!pos || !wa->storeField(pos, value)) return Value();
    return value;
}

int FIELDPOS(std::string_view name) {
    WorkArea* wa = cur();
    return wa ? wa->fieldPos(name) : 0;
}

std::string FIELDNAME(int pos) {
    WorkArea* wa = cur();
    const FieldDesc* f = wa ? wa->visibleField(pos) : nullptr;
    return f ? f->name : std::string();
}

int FCOUNT() {
    WorkArea* wa = cur();
    return wa ? wa->visibleCount() : 0;
}

// Unlike FIELDNAME and FCOUNT, this raises an error when no table is open. An unknown position or
// code just gives an empty Value.
Value DBFIELDINFO(int code, int pos) {
    WorkArea* wa = need("DBFIELDINFO");
    if (!wa) return Value();
    const FieldDesc* f = wa->visibleField(pos);
    if (!f) return Value();
    switch (code) {
        case DBS_NAME: return Value(f->name);
        case DBS_TYPE: return Value(std::string(1, f->type));
        case DBS_LEN: return Value(static_cast<int64_t>(f->len));
        case DBS_DEC: return Value(static_cast<int64_t>(f->dec));
        case DBS_FLAGS: return Value(static_cast<int64_t>(f->flags));
        default: return Value();
    }
}

List DBSTRUCT() {
    List out;
    WorkArea* wa = cur();
    if (!wa) return out;
    for (int k = 1; k <= wa->visibleCount(); ++k) {
        const FieldDesc* f = wa->visibleField(k);
        static const std::string known = "CNFDLMIBYT@=^+QVPWG";
        // A type letter outside the list is reported as "U" here, whereas DBFIELDINFO returns the
        // stored letter.
        const char t = known.find(f->type) != std::string::npos ? f->type : 'U';
        // Same order as DBCREATE reads its entries: name, type, length, decimals, flags.
        out.push_back(Value(List{Value(f->name), Value(std::string(1, t)), Value(static_cast<int64_t>(f->len)),
                                 Value(static_cast<int64_t>(f->dec)), Value(static_cast<int64_t>(f->flags))}));
    }
    return out;
}

// ------------------------------------------------------------------ locks

bool RLOCK() {
    WorkArea* wa = need("RLOCK");
    return wa ? wa->lockRecord() : false;
}

void DBUNLOCK() {
    if (WorkArea* wa = need("DBUNLOCK")) wa->unlockAll();
}

bool FLOCK() {
    WorkArea* wa = need("FLOCK");
    return wa ? wa->lockFile() : false;
}

// ------------------------------------------------------------------ access for other layers

WorkArea* currentWorkArea() { return cur(); }
// The registry keeps ownership. The pointer stays good while other areas are selected, but not
// after its own area is closed, and it reaches only areas of the calling thread.
WorkArea* workAreaAt(int area) { return areaAt(area); }

std::string dbFileName() {
    WorkArea* wa = cur();
    return wa ? wa->fileName() : std::string();
}
std::string dbFullPath() {
    WorkArea* wa = cur();
    return wa ? wa->fullPath() : std::string();
}
std::string dbMemoFileName() {
    WorkArea* wa = cur();
    return wa ? wa->memoFileName() : std::string();
}
bool dbIsShared() {
    WorkArea* wa = cur();
    return wa && wa->shared();
}
bool dbIsReadOnly() {
    WorkArea* wa = cur();
    return wa && wa->readOnly();
}
bool dbHasMemo() {
    WorkArea* wa = cur();
    return wa && wa->hasMemo();
}
std::vector<FieldDesc> dbFields() {
    WorkArea* wa = cur();
    return wa ? wa->fields() : std::vector<FieldDesc>{};
}
uint32_t dbRecordLength() {
    WorkArea* wa = cur();
    return wa ? wa->recordLength() : 0;
}
uint32_t dbHeaderLength() {
    WorkArea* wa = cur();
    return wa ? wa->headerLength() : 0;
}
// The view refers to the work area's own record buffer; copy the bytes if they are needed after
// that area moves or closes.
std::string_view dbRecordBytes() {
    WorkArea* wa = cur();
    return wa ? wa->recordBytes() : std::string_view();
}
std::string_view dbFieldBytes(int pos) {
    WorkArea* wa = cur();
    return wa ? wa->fieldBytes(pos) : std::string_view();
}
bool dbPutRecordBytes(std::string_view bytes) {
    WorkArea* wa = cur();
    return wa ? wa->putRecordBytes(bytes) : false;
}

std::optional<MemoValueInfo> dbMemoInfo(int pos) {
    WorkArea* wa = cur();
    return wa ? wa->memoInfo(pos) : std::nullopt;
}

// `info` is read against the area that is current now, so select the area it was obtained from
// first.
bool dbMemoText(const MemoValueInfo& info, const std::function<bool(std::string_view)>& sink) {
    WorkArea* wa = cur();
    return wa ? wa->readMemoText(info, sink) : false;
}

// Copies into field `pos` of the current area. Both areas must be open and different; otherwise
// the result is false and no error is raised here.
bool dbCopyMemo(int pos, int fromArea, int fromPos) {
    WorkArea* wa = cur();
    WorkArea* from = workAreaAt(fromArea);
    return wa && from && wa != from ? wa->copyMemoFrom(pos, *from, fromPos) : false;
}

}  // namespace pelorix
