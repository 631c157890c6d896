#include "sql/pgsql/pgs_copy_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace pelorix {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of every byte of `w` that equals the byte repeated in
// `pattern`, and no other bit.
inline uint64_t bytesEqual(uint64_t w, uint64_t pattern) {
    const uint64_t x = w ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The first tab or backslash from `p` on (`end` when none): almost every
// byte of a row is neither, so they are looked at eight at a time.
inline char* nextSpecial(char* p, char* end) {
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const uint64_t m = bytesEqual(w, kOnes * '\t') | bytesEqual(w, kOnes * '\\');
        if (m != 0) {
            if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(m) >> 3);
            else return p + (std::countl_zero(m) >> 3);
        }
        p += 8;
    }
    while (p < end && *p != '\t' && *p != '\\') ++p;
    return p;
}

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the escape whose backslash is at `r` (before `end`): its byte goes
// to `w`; returns the position after the escape.
char* unescape(char* r, char* end, char*& w) {
    ++r;  // the backslash
    if (r == end) {  // a lone backslash at the end stands for itself
        *w++ = '\\';
        return r;
    }
    const char c = *r++;
    switch (c) {
        case 'b': *w++ = '\b'; return r;
        case 'f': *w++ = '\f'; return r;
        case 'n': *w++ = '\n'; return r;
        case 'r': *w++ = '\r'; return r;
        case 't': *w++ = '\t'; return r;
        case 'v': *w++ = '\v'; return r;
        case 'x': {
            int v = r < end ? hexDigit(*r) : -1;
            if (v < 0) {
                *w++ = 'x';
                return r;
            }
            ++r;
            if (const int d = r < end ? hexDigit(*r) : -1; d >= 0) {
                v = v * 16 + d;
                ++r;
            }
            *w++ = static_cast<char>(v);
            return r;
        }
        default:
            if (int v = octalDigit(c); v >= 0) {
                for (int n = 1, d; n < 3 && r < end && (d = octalDigit(*r)) >= 0; ++n, ++r) v = v * 8 + d;
                *w++ = static_cast<char>(v & 0xFF);
                return r;
            }
            *w++ = c;
            return r;
    }
}

}  // namespace

bool splitCopyLine(char* line, size_t size, std::span<std::string_view> fields) {
    if (size > 0 && line[size - 1] == '\n') --size;
    if (fields.empty()) return size == 0;  // a row without columns is an empty line
    char* const end = line + size;
    char* r = line;      // the next byte to read
    char* w = line;      // where the current text's next byte goes (w <= r)
    char* start = line;  // the current text's first byte
    size_t k = 0;
    for (;;) {
        char* const p = nextSpecial(r, end);
        if (w != r) std::memmove(w, r, static_cast<size_t>(p - r));
        w += p - r;
        r = p;
        if (r != end && *r == '\\') {
            // A NULL is \N alone in its column.
            if (r == start && end - r >= 2 && r[1] == 'N' && (end - r == 2 || r[2] == '\t')) {
                r += 2;
            } else {
                r = unescape(r, end, w);
                continue;
            }
        }
        if (k == fields.size()) return false;
        fields[k++] = std::string_view(start, static_cast<size_t>(w - start));
        if (r == end) break;
        // Each text is undone within its own bytes: the next starts after the tab.
        start = w = ++r;
    }
    return k == fields.size();
}

}  // namespace pelorix
