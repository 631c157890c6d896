// Text from servers that send UTF-8, turned into Windows code page 1252, the
// code page of the table files: one byte per character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorix {

// Appends `utf8` to `out` in code page 1252. A character the code page lacks,
// and each byte of a malformed sequence, becomes "?". Returns how many such
// "?" were written (a "?" of the text itself is not counted).
size_t appendUtf8AsCp1252(std::string_view utf8, std::string& out);

}  // namespace pelorix
