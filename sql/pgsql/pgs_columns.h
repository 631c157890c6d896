// How PostgreSQL result columns become fields of a table file: the type
// mapping of a column (by type oid and modifier) and the conversion of the
// text values the server sends. Text arrives in UTF-8 (the sessions' client
// encoding) and is stored in code page 1252.
#pragma once

#include "base/code_page.h"
#include "base/value.h"
#include "sql/column_description.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelorix {

// What the client library says about one result column.
struct PgsColumnInfo {
    std::string name;
    unsigned oid = 0;
    int modifier = -1;       // PQfmod: -1 when the type has none
    int size = -1;           // PQfsize: -1 for types of variable length
    int firstRowLength = 0;  // byte length of the value in the first row (0: no row)
};

// The description of one column. A type without a mapping of its own is
// logged ("Strange data type returned in query: " + oid in "sqlerror.log")
// and given a field that keeps its value as text; `unmapped`, when given,
// says so.
ColumnDescription describePgsColumn(const PgsColumnInfo& c, bool* unmapped = nullptr);

// Whether the field of a column of type `oid` takes its width from the
// value in the first row (the type unknown, of literals on old servers).
bool pgsWidthFromFirstRow(unsigned oid);

// Per column, what a conversion could not keep as it was.
struct PgsValueCounts {
    uint64_t invalidDates = 0;   // dates a table file cannot hold, written empty
    uint64_t replacedChars = 0;  // characters outside code page 1252, written "?"
};

// Converts one value text (empty for NULL) by the description's value class.
void convertPgsValue(std::string_view text, const ColumnDescription& d, Value& out, PgsValueCounts& counts);

// Whether a date text (DateStyle ISO) is a day a table file can hold:
// "YYYY-MM-DD"; not a BC date, a year above 9999 or an infinity. Inline:
// it runs once per exported date.
inline bool pgsDateFits(std::string_view text) { return text.size() == 10 && text[4] == '-' && text[7] == '-'; }
// Whether a number text is NaN or an infinity, which no field can hold.
// Inline: it runs once per exported number, whose text starts with a digit,
// a sign and a digit, or "NaN", "Infinity", "-Infinity".
bool pgsIsNoNumberText(std::string_view text);
inline bool pgsIsNoNumber(std::string_view text) {
    return text.size() >= 3 && (text[0] == 'N' || text[0] == 'I' || text[1] == 'I') && pgsIsNoNumberText(text);
}

// Whether a server may be used: version 7.3 or later, compared as numbers.
// `serverVersion` is libpq's number (0 when unknown; then the number after
// "PostgreSQL" in the version text counts).
bool pgsVersionAccepted(int serverVersion, std::string_view versionText);

}  // namespace pelorix
