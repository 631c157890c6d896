// Windows code page 1252, the code page of the text inside the program and in
// the table files it writes (one byte per character), and its ways to and
// from UTF-8, the encoding of servers' sessions, terminals and file names.
#pragma once

#include <cstddef>
#include <optional>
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

// Appends `utf8` to `out` in code page 1252. A character the code page lacks
// (the five undefined bytes' controls included), and each byte of a
// malformed sequence, becomes "?". Returns how many such "?" were written (a
// "?" of the text itself is not counted). For text from servers.
size_t appendUtf8AsCp1252(std::string_view utf8, std::string& out);

// The code page form of `utf8` when it is well-formed UTF-8 made only of
// characters that cp1252Char gives (so utf8FromCp1252 turns the result back
// into `utf8`); nullopt otherwise.
std::optional<std::string> cp1252FromUtf8(std::string_view utf8);

// Text that comes from outside the program (a command-line argument, a name
// in a directory) in the program's code page: the cp1252FromUtf8 form when
// it has one, else the bytes as they are (text already in the code page, or
// text that the code page cannot hold, which then matches nothing of the
// program's own).
std::string cp1252FromOutsideText(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool isUtf8(std::string_view text);

// Text of the program for a peer that takes UTF-8 only: itself when it is
// UTF-8 already (as the command line and the windows store what is typed),
// else its code page 1252 characters in UTF-8.
std::string utf8FromProgramText(std::string_view text);

}  // namespace pelorix
