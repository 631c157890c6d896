#include "base/code_page_1252.h"

#include <cstdint>

namespace pelorix {

namespace {

// Bytes 0x80-0x9F of code page 1252 and the characters they stand for; the
// five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) carry the control of the same
// number. Bytes 0xA0-0xFF are U+00A0-U+00FF, bytes below 0x80 are ASCII.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isHole(char32_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// The code page byte of a character (not ASCII) in the one-to-one mapping of
// cp1252Char, or nullopt when it has none.
std::optional<unsigned char> byteOf(char32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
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

// Walks `utf8`, appending ASCII runs to `out` and handing every other
// character (or 0 with length 1 for each byte of a malformed sequence) to
// `other`, which returns false to stop. Returns false when stopped.
template <typename Other>
bool walkUtf8(std::string_view utf8, std::string& out, Other other) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] < 0x80) ++j;
        out.append(utf8.data() + i, j - i);
        i = j;
        if (i >= n) break;
        char32_t c = 0;
        const size_t len = decodeUtf8(p + i, n - i, c);
        if (!other(len > 0 ? c : 0)) return false;
        i += len > 0 ? len : 1;
    }
    return true;
}

}  // namespace

char32_t cp1252Char(unsigned char byte) { return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : byte; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8FromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) appendUtf8(out, cp1252Char(b));
    return out;
}

size_t appendUtf8AsCp1252(std::string_view utf8, std::string& out) {
    size_t replaced = 0;
    walkUtf8(utf8, out, [&](char32_t c) {
        const std::optional<unsigned char> b = c != 0 && !isHole(c) ? byteOf(c) : std::nullopt;
        if (b) {
            out.push_back(static_cast<char>(*b));
        } else {
            out.push_back('?');
            ++replaced;
        }
        return true;
    });
    return replaced;
}

std::optional<std::string> cp1252FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const bool whole = walkUtf8(utf8, out, [&](char32_t c) {
        const std::optional<unsigned char> b = c != 0 ? byteOf(c) : std::nullopt;
        if (b) out.push_back(static_cast<char>(*b));
        return b.has_value();
    });
    if (!whole) return std::nullopt;
    return out;
}

std::string cp1252FromOutsideText(std::string_view text) {
    std::optional<std::string> converted = cp1252FromUtf8(text);
    return converted ? std::move(*converted) : std::string(text);
}

bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t len = p[i] < 0x80 ? 1 : decodeUtf8(p + i, text.size() - i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8FromProgramText(std::string_view text) {
    return isUtf8(text) ? std::string(text) : utf8FromCp1252(text);
}

}  // namespace pelorix
