#include "table/table_copy.h"

#include "base/error.h"
#include "table/table_errors.h"
#include "table/table_ops.h"
#include "table/work_area.h"

#include <set>
#include <utility>
#include <vector>

namespace pelorix {

namespace {

constexpr const char* kOperation = "APPEND FROM";

// Pairs {source position, destination position} of visible fields, in
// source order, and whether whole records may be copied as they are.
struct FieldMap {
    std::vector<std::pair<int, int>> pairs;
    bool rawCopy = false;
};

bool sameField(const FieldDesc& a, const FieldDesc& b) {
    return a.name == b.name && a.type == b.type && a.len == b.len && a.dec == b.dec && a.flags == b.flags;
}

// Identical structures: the same number of fields, every position paired
// with itself and every pair alike. The record layouts (hidden fields,
// offsets, record length, table kind) must agree too, or the bytes of one
// record would not mean the same in the other table.
bool identicalStructures(const WorkArea& src, const WorkArea& dst, const std::vector<std::pair<int, int>>& pairs) {
    const int count = src.visibleCount();
    if (count != dst.visibleCount() || pairs.size() != static_cast<size_t>(count)) return false;
    std::set<int> seen;
    for (const auto& [sp, dp] : pairs) {
        if (sp != dp || !seen.insert(sp).second) return false;
        if (!sameField(*src.visibleField(sp), *dst.visibleField(dp))) return false;
    }
    if (src.kind() != dst.kind() || src.recordLength() != dst.recordLength() ||
        src.fields().size() != dst.fields().size())
        return false;
    for (size_t k = 0; k < src.fields().size(); ++k) {
        const FieldDesc& a = src.fields()[k];
        const FieldDesc& b = dst.fields()[k];
        if (!sameField(a, b) || a.offset != b.offset) return false;
    }
    return true;
}

FieldMap buildFieldMap(const WorkArea& src, const WorkArea& dst, const List& fieldNames) {
    FieldMap map;
    if (!fieldNames.empty()) {
        for (const Value& name : fieldNames) {
            if (!name.isText()) continue;
            const int sp = src.fieldPos(name.text());
            const int dp = dst.fieldPos(name.text());
            if (sp > 0 && dp > 0) map.pairs.emplace_back(sp, dp);
        }
    } else {
        // Each destination field receives at most one source field: the
        // first one of its name.
        std::set<int> taken;
        for (int sp = 1; sp <= src.visibleCount(); ++sp) {
            const int dp = dst.fieldPos(src.visibleField(sp)->name);
            if (dp > 0 && taken.insert(dp).second) map.pairs.emplace_back(sp, dp);
        }
    }
    // Every table of this layer stores text as handed over, so the
    // character sets of two tables always agree.
    map.rawCopy = identicalStructures(src, dst, map.pairs) && !src.hasMemo();
    return map;
}

// Passes every raised error on to the installed handler and notes whether
// anything other than a field conversion error answered with default was
// raised since the last clear(). A conversion error answered with default
// counts as success: the field stays as the assignment left it.
class ErrorWatch {
public:
    ErrorWatch() {
        outer_ = setErrorHandler([this](const ErrorRecord& rec) {
            const ErrorAnswer answer = outer_ ? outer_(rec) : ErrorAnswer::Break;
            const bool conversion = rec.subsystem == tblerr::kDriver && (rec.genCode == 33 || rec.genCode == 34);
            if (!(conversion && answer == ErrorAnswer::Default)) failure_ = true;
            return answer;
        });
    }
    ~ErrorWatch() { setErrorHandler(std::move(outer_)); }
    ErrorWatch(const ErrorWatch&) = delete;
    ErrorWatch& operator=(const ErrorWatch&) = delete;

    void clear() { failure_ = false; }
    bool failure() const { return failure_; }

private:
    ErrorHandler outer_;
    bool failure_ = false;
};

// Copies the current source record into the freshly appended destination
// record. False when a step failed.
bool copyRecord(WorkArea& src, WorkArea& dst, const FieldMap& map, ErrorWatch& watch) {
    if (map.rawCopy) {
        // Deletion mark included; the view into the source's record buffer
        // stays valid while the other work area takes the bytes.
        if (&src != &dst) return dst.putRecordBytes(src.recordBytes());
        const std::string bytes(src.recordBytes());
        return dst.putRecordBytes(bytes);
    }
    for (const auto& [sp, dp] : map.pairs) {
        watch.clear();
        const Value v = src.getField(sp);
        if (v.isNil()) {
            // No value after an error that is no defaulted conversion error:
            // the record cannot be read. Otherwise (a null value, a field
            // that could not be converted) the destination field stays blank.
            if (watch.failure()) return false;
            continue;
        }
        watch.clear();
        if (dst.putField(dp, v).isNil() && watch.failure()) return false;
    }
    if (src.deleted() && !dst.setDeleted(true)) return false;
    return true;
}

// Appends one destination record per source record that exists now.
bool copyRecords(WorkArea& src, WorkArea& dst, const FieldMap& map) {
    ErrorWatch watch;
    const int64_t total = src.recCount();
    for (int64_t r = 1; r <= total; ++r) {
        src.goTo(r);
        if (src.eof()) break;  // the file became shorter meanwhile
        if (!DBAPPEND(true)) return false;
        bool ok = false;
        try {
            ok = copyRecord(src, dst, map, watch);
        } catch (const ErrorBreak&) {
            dst.setDeleted(true);
            throw;
        }
        if (!ok) {
            dst.setDeleted(true);
            return false;
        }
    }
    return true;
}

// An alias no open work area uses. Starting with underscores, it cannot be
// the base name of a table the application exports or opens by name.
std::string privateAlias() {
    for (int n = 1;; ++n) {
        std::string a = "__APPEND_FROM_" + std::to_string(n);
        if (SELECT(a) == 0) return a;
    }
}

// Selects the remembered work area again however the copy ends.
class ReselectArea {
public:
    explicit ReselectArea(int area) : area_(area) {}
    ~ReselectArea() { DBSELECTAREA(area_); }
    ReselectArea(const ReselectArea&) = delete;
    ReselectArea& operator=(const ReselectArea&) = delete;

private:
    int area_;
};

void closeArea(int area) {
    DBSELECTAREA(area);
    DBCLOSEAREA();
}

}  // namespace

bool __DBAPP(const Value& sourceFile, const List& fieldNames, std::optional<std::string> driver) {
    WorkArea* dst = currentWorkArea();
    if (!dst) {
        tblerr::noWorkArea(kOperation);
        return false;
    }
    const int destArea = SELECT();
    ReselectArea reselect(destArea);
    if (driver) {
        std::string d = upperAscii(*driver);
        if (d.size() > 32) d.resize(32);
        if (d != "DBFCDX") {
            tblerr::argument(1005, kOperation);
            return false;
        }
    }

    if (!DBUSEAREA(true, "DBFCDX", sourceFile, privateAlias(), true, true)) return false;
    const int srcArea = SELECT();
    WorkArea* src = currentWorkArea();
    DBSELECTAREA(destArea);

    bool ok = false;
    try {
        const FieldMap map = buildFieldMap(*src, *dst, fieldNames);
        ok = !map.pairs.empty() && copyRecords(*src, *dst, map);
    } catch (const ErrorBreak&) {
        closeArea(srcArea);
        throw;
    }
    closeArea(srcArea);
    return ok;
}

}  // namespace pelorix
