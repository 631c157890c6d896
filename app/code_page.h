// Windows code page 1252, the code page of the text in the files this
// program writes, and its way into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pelorix {

// The character of a code page 1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// character of the same number, so the mapping is one-to-one.
char32_t cp1252Char(unsigned char byte);

// Appends the UTF-8 form of a character below U+10000.
void appendUtf8(std::string& out, char32_t c);

// Every byte as its code page 1252 character, in UTF-8.
std::string utf8FromCp1252(std::string_view bytes);

}  // namespace pelorix
