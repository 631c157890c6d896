// The rows of COPY ... TO STDOUT in text format. Each row is one line, its
// column texts separated by tabs; a NULL is written \N, and the bytes that
// would break the line are escaped with a backslash: \\ \t \n \r \b \f \v.
// COPY's own reader also takes a backslash followed by one to three octal
// digits or by x and one or two hex digits as that byte, and a backslash
// before any other character as the character itself; so does this one.
// Every other byte is the column's text as the type's output function wrote
// it, in the session's encoding (UTF-8, where a backslash or tab byte is
// always that character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelorix {

// Splits one line (its closing newline may be included) into its column
// texts, undoing the escapes in place: each text points into `line`, a NULL
// is an empty text. `ascii` (as many as `fields`) tells per text 1 when it
// was seen to hold only ASCII bytes on the way, else 0 (not ASCII, or not
// looked at). False when the line does not hold exactly `fields.size()`
// columns.
bool splitCopyLine(char* line, size_t size, std::span<std::string_view> fields, std::span<uint8_t> ascii);

}  // namespace pelorix
