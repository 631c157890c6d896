/*
 * Keeps three process-wide settings and reshapes column descriptions for output tables. Each
 * setting lives in a function-local static, built on first use, and its accessor returns the value
 * held before the call, so a caller can put it back afterwards. SR_ADJUSTNUM and structureOf build
 * new lists and leave their input unchanged.
 */
#include "sql/column_description.h"

#include <algorithm>

namespace pelorix {

namespace {
std::string& recnoName() {
    static std::string s = "SR_RECNO";
    return s;
}
std::string& deletedName() {
    static std::string s = "SR_DELETED";
    return s;
}
std::string& tempDriver() {
    static std::string s = "DBFCDX";
    return s;
}
}  // namespace

std::string SR_RECNONAME(std::optional<std::string> newName) {
    std::string prev = recnoName();
    if (newName) recnoName() = upperAscii(trim(*newName));
    return prev;
}

std::string SR_DELETEDNAME(std::optional<std::string> newName) {
    std::string prev = deletedName();
    if (newName) deletedName() = upperAscii(trim(*newName));
    return prev;
}

std::string SR_SETRDDTEMP(std::optional<std::string> newDriver) {
    std::string prev = tempDriver();
    // Stored exactly as given, without the trimming and upper-casing the two column names get.
    if (newDriver) tempDriver() = *newDriver;
    return prev;
}

ColumnList SR_ADJUSTNUM(const ColumnList& fields) {
    ColumnList out = fields;
    for (ColumnDescription& f : out) {
        // An "N" of 20 with 18 decimals becomes 19 with 17; one of 18 with 4 stays as it is.
        if (f.Type == "N" && f.Len > 18) {
            // At most 17 decimals leave room for the point and one digit before it.
            f.Len = 19;
            f.Dec = std::min(f.Dec, 17);
        } else if (f.Type == "M") f.Len = 10;
    }
    return out;
}

List structureOf(const ColumnList& fields) {
    List s;
    s.reserve(fields.size());
    for (const ColumnDescription& f : fields)
        s.emplace_back(List{Value(f.Name), Value(f.Type), Value(f.Len), Value(f.Dec)});
    return s;
}

}  // namespace pelorix
