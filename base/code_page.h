// Single-byte code pages: the ones a table file can be written in, their
// number and the mark a table header carries for them, and the ways between
// each and UTF-8 (the encoding of servers' sessions, terminals and file
// names). Windows code page 1252 is also the code page of the text inside
// the program (the settings table, names typed by the user).
//
// A page's tables are built from the system's iconv the first time the page
// is used, and never change afterwards: one character per byte for reading,
// and its inverse for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelorix {

class CodePage {
public:
    int number() const { return number_; }
    // The byte a table header carries at offset 29 for this page.
    unsigned char mark() const { return mark_; }
    // The name iconv knows the page by ("CP850").
    const char* iconvName() const { return iconvName_; }

    // The character of a byte (ASCII below 0x80). A byte the page leaves
    // undefined has none: 0.
    char32_t charOf(unsigned char byte) const;
    // Appends the text in UTF-8. A byte the page leaves undefined is its C1
    // control when it lies in 0x80-0x9F, else U+FFFD.
    void appendUtf8(std::string_view bytes, std::string& out) const;
    std::string toUtf8(std::string_view bytes) const;
    // Appends `utf8` in this page. A character the page lacks, and each byte
    // of a malformed sequence, becomes "?". Returns how many such "?" were
    // written (a "?" of the text itself is not counted).
    size_t appendFromUtf8(std::string_view utf8, std::string& out) const;
    // `utf8` in this page for a field: itself when it is ASCII (most text),
    // else converted into `buffer`; the "?" written are added to `replaced`.
    // Inline, the ASCII look a few words at a time with no loop over single
    // bytes: it runs for every text value of an export.
    std::string_view textFromUtf8(std::string_view utf8, std::string& buffer, uint64_t& replaced) const {
        constexpr uint64_t kHighBits = 0x8080808080808080ULL;
        const char* const s = utf8.data();
        const size_t n = utf8.size();
        const auto word = [s](size_t at) {
            uint64_t w;
            std::memcpy(&w, s + at, sizeof w);
            return w;
        };
        size_t i = 0;
        if (n >= 8) {
            while (i + 32 <= n && ((word(i) | word(i + 8) | word(i + 16) | word(i + 24)) & kHighBits) == 0) i += 32;
            while (i + 8 <= n && (word(i) & kHighBits) == 0) i += 8;
            // All whole words ASCII: the last 8 bytes, overlapping them, hold the rest.
            if (i + 8 > n && (word(n - 8) & kHighBits) == 0) return utf8;
        } else {
            uint64_t w = 0;
            for (size_t k = 0; k < n; ++k) w |= static_cast<unsigned char>(s[k]);
            if ((w & 0x80) == 0) return utf8;
        }
        return textFromUtf8From(utf8, i, buffer, replaced);
    }
    // textFromUtf8 of a text whose first `ascii` bytes are ASCII and which
    // is not all ASCII.
    std::string_view textFromUtf8From(std::string_view utf8, size_t ascii, std::string& buffer,
                                      uint64_t& replaced) const;
    // The byte of a character, or nullopt when the page lacks it.
    std::optional<unsigned char> byteOf(char32_t c) const;

    CodePage(int number, unsigned char mark, const char* iconvName) : number_(number), mark_(mark), iconvName_(iconvName) {}

private:
    struct Tables;
    const Tables& tables() const;

    int number_;
    unsigned char mark_;
    const char* iconvName_;
};

// Every page a table file can be written in, by number.
std::span<const CodePage> codePages();
// The page of a number, or nullptr.
const CodePage* codePageByNumber(int number);
// The page a header mark stands for: the page's own mark, or another mark
// other programs write for it (the dBASE language drivers of the same page).
// nullptr for 0 and unknown marks.
const CodePage* codePageByMark(unsigned char mark);
// The numbers of codePages(), comma-separated ("437, 737, 850, ...").
std::string codePageNumbers();
// Code page 1252, the program's own.
const CodePage& cp1252();
inline constexpr int kDefaultCodePage = 1252;

// Appends the UTF-8 form of a character.
void appendUtf8(std::string& out, char32_t c);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool isUtf8(std::string_view text);

// ---- code page 1252, the program's own text

// The character of a code page 1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// character of the same number, so the mapping is one-to-one.
char32_t cp1252Char(unsigned char byte);

// Every byte as its code page 1252 character, in UTF-8.
std::string utf8FromCp1252(std::string_view bytes);

// Appends `utf8` to `out` in code page 1252 as CodePage::appendFromUtf8
// (the five undefined bytes' controls become "?" too). For text from servers.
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

// Text of the program for a peer that takes UTF-8 only: itself when it is
// UTF-8 already (as the command line and the windows store what is typed),
// else its code page 1252 characters in UTF-8.
std::string utf8FromProgramText(std::string_view text);

}  // namespace pelorix
