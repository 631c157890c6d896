// What an export of one result into a table file counts and reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelorix {

// Per-column count of a conversion problem in one exported table.
struct ColumnCount {
    std::string column;
    uint64_t count = 0;
    bool operator==(const ColumnCount&) const = default;
};

// The counters of one export, per column of the result (indexed like the
// column descriptions). Each value is counted once, by whoever converts it:
// the backend for what its own conversion cannot keep, the write path for
// what its field cannot hold.
struct ExportCounts {
    std::vector<uint64_t> overflow;        // numbers too wide for their field, written as asterisks
    std::vector<uint64_t> logicalCoerced;  // values other than 0, 1 and empty turned into logicals
    std::vector<uint64_t> invalidDates;    // dates a table file cannot hold, written as empty dates
    std::vector<uint64_t> replacedChars;   // characters outside the code page, written as "?"
    std::vector<uint64_t> unmapped;        // values of a type without a mapping of its own

    explicit ExportCounts(size_t columns = 0)
        : overflow(columns), logicalCoerced(columns), invalidDates(columns), replacedChars(columns),
          unmapped(columns) {}
};

// What an export into a table file did.
struct ExportReport {
    uint64_t rows = 0;                       // records appended
    std::vector<ColumnCount> overflow;       // numbers written as asterisks
    std::vector<ColumnCount> logicalCoerced; // values other than 0, 1, empty turned into logicals
    std::vector<ColumnCount> invalidDates;   // dates a table file cannot hold, written as empty dates
    std::vector<ColumnCount> replacedChars;  // characters outside the file's code page written as "?"
    std::vector<ColumnCount> unmapped;       // values of a type without a mapping of its own (kept as text or number)
    bool sizeWarning = false;                // the table file passed 2 GB
    uint64_t dataBytes = 0;                  // size of the table file (header and records)
    int codePage = 1252;                     // the code page the text was written in (0: none declared)
};

}  // namespace pelorix
