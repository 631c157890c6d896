// The description of one result column as a backend reports it, the
// process-wide names of the record-number and deleted-flag columns, the table
// driver of output tables, and the numeric adjustment applied to descriptions
// before they become the structure of an output table.
#pragma once

#include "base/value.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorix {

// Value classes used by the row converters.
inline constexpr int kSqlTypeChar = 1;
inline constexpr int kSqlTypeNumeric = 2;
// Further numeric classes (Firebird reports floating columns as 8); read as 2.
inline constexpr int kSqlTypeNumericWide = 6;
inline constexpr int kSqlTypeFloating = 8;
inline constexpr int kSqlTypeDate = 9;
inline constexpr int kSqlTypeLogical = -7;
inline constexpr int kSqlTypeLongText = -1;
inline constexpr int kSqlTypeYmdDate = -101;
inline constexpr int kSqlTypeNumericOther = -102;

struct ColumnDescription {
    std::string Name;        // upper-cased a-z by the MySQL and PostgreSQL backends
    std::string Type;        // "C", "N", "L", "D", "M"; empty when the backend has no mapping
    int Len = 0;
    int Dec = 0;
    bool Nullable = true;
    int SqlType = 0;         // value class for the row converter
    int Position = 0;        // 1-based position in the fetched row; 0 = none
    std::optional<int> NativeDec;  // Firebird only

    bool operator==(const ColumnDescription&) const = default;
};

using ColumnList = std::vector<ColumnDescription>;

// Name of the record-number column. A new value is stored trimmed and upper
// case; returns the previous value.
std::string SR_RECNONAME(std::optional<std::string> newName = {});
// Name of the deleted-flag column; same rules.
std::string SR_DELETEDNAME(std::optional<std::string> newName = {});
// Table driver of output tables ("DBFCDX"); returns the previous value.
std::string SR_SETRDDTEMP(std::optional<std::string> newDriver = {});

// A copy of the descriptions with the widths an output table can take:
// "N" longer than 18 becomes 19 with at most 17 decimals (room for the point
// and one digit before it), "M" becomes 10.
ColumnList SR_ADJUSTNUM(const ColumnList& fields);

// The structure array {name, type, len, dec} of the descriptions.
List structureOf(const ColumnList& fields);

}  // namespace pelorix
