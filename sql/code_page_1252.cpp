#include "sql/code_page_1252.h"

#include <cstdint>

namespace pelorix {

namespace {

// Bytes 0x80-0x9F of code page 1252 and the characters they stand for; the
// five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) have none. Bytes 0xA0-0xFF are
// U+00A0-U+00FF, bytes below 0x80 are ASCII.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code page byte of a character, or 0 when it has none.
unsigned char toCp1252(char32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] == c && c != 0) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Decodes one UTF-8 character at `p` (not ASCII). Returns its length in bytes,
// or 0 for a malformed sequence (bad lead byte, missing or bad continuation,
// overlong form, surrogate, above U+10FFFF).
size_t decodeUtf8(const unsigned char* p, size_t avail, char32_t& c) {
    const unsigned char b = p[0];
    size_t n;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (avail < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

size_t appendUtf8AsCp1252(std::string_view utf8, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t replaced = 0;
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII are copied as they are.
        size_t j = i;
        while (j < n && p[j] < 0x80) ++j;
        out.append(utf8.data() + i, j - i);
        i = j;
        if (i >= n) break;
        char32_t c = 0;
        const size_t len = decodeUtf8(p + i, n - i, c);
        const unsigned char b = len > 0 ? toCp1252(c) : 0;
        if (b != 0) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('?');
            ++replaced;
        }
        i += len > 0 ? len : 1;
    }
    return replaced;
}

}  // namespace pelorix
