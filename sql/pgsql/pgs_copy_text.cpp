#include "sql/pgsql/pgs_copy_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The high bits of the eight bytes of `high` gathered into eight bits, byte 0 lowest.
inline uint32_t gatherHighBits(uint64_t high) {
    return static_cast<uint32_t>((((high >> 7) & kOnes) * 0x0102040810204080ULL) >> 56);
}

// Bit i set: byte i of the 16 at `p` is a tab or a backslash; in `high` bit
// i set: byte i is not ASCII. A chunk shorter than 16 bytes (the end of the
// line) is looked at through a copy, never read past its end.
inline uint32_t specials(const char* p, const char* end, uint32_t& high) {
    char tail[16];
    if (end - p < 16) {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, p, static_cast<size_t>(end - p));
        p = tail;
    }
#ifdef __SSE2__
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    high = static_cast<uint32_t>(_mm_movemask_epi8(v));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
    uint32_t m = 0;
    high = 0;
    for (int half = 0; half < 2; ++half) {
        uint64_t w;
        std::memcpy(&w, p + 8 * half, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        m |= gatherHighBits(bytesEqual(w, kOnes * '\t') | bytesEqual(w, kOnes * '\\')) << (8 * half);
        high |= gatherHighBits(w & (kOnes << 7)) << (8 * half);
    }
    return m;
#endif
}

// The first tab or backslash from `p` on (`end` when none).
inline char* nextSpecial(char* p, char* end) {
    for (; p < end; p += 16) {
        uint32_t high;
        if (const uint32_t m = specials(p, end, high); m != 0) return std::min(p + std::countr_zero(m), end);
    }
    return end;
}

constexpr int kBlock = 64;

// The bytes of a block of 64 as bits, bit i for byte i.
struct BlockBits {
    uint64_t tabs;  // tabs
    uint64_t odd;   // backslashes and bytes beyond ASCII
};

// The bits of the 64 bytes at `p` (all of them must be there).
inline BlockBits blockBits(const char* p) {
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i slash = _mm_set1_epi8('\\');
    const auto bits = [&](int q, uint64_t& odd) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        odd |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, slash), v)))}
               << (16 * q);
        return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)))} << (16 * q);
    };
    uint64_t odd = 0;
    const uint64_t tabs = bits(0, odd) | bits(1, odd) | bits(2, odd) | bits(3, odd);
    return {tabs, odd};
#else
    BlockBits b{0, 0};
    for (int e = 0; e < kBlock / 8; ++e) {
        uint64_t w;
        std::memcpy(&w, p + 8 * e, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        b.tabs |= uint64_t{gatherHighBits(bytesEqual(w, kOnes * '\t'))} << (8 * e);
        b.odd |= uint64_t{gatherHighBits(bytesEqual(w, kOnes * '\\') | (w & (kOnes << 7)))} << (8 * e);
    }
    return b;
#endif
}

// The bytes beyond ASCII of the 64 at `p`, bit i for byte i.
inline uint64_t blockHigh(const char* p) {
    uint64_t high = 0;
    for (int e = 0; e < kBlock / 8; ++e) {
        uint64_t w;
        std::memcpy(&w, p + 8 * e, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        high |= uint64_t{gatherHighBits(w & (kOnes << 7))} << (8 * e);
    }
    return high;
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

// The texts from the one at `start` (the k-th) on, any escapes undone.
bool splitEscaped(char* start, char* const end, std::span<std::string_view> fields, std::span<uint8_t> ascii,
                  size_t k) {
    char* r = start;  // the next byte to read
    char* w = start;  // where the current text's next byte goes (w <= r)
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
        ascii[k] = w == start;  // the others are not looked at here
        fields[k++] = std::string_view(start, static_cast<size_t>(w - start));
        if (r == end) break;
        // Each text is undone within its own bytes: the next starts after the tab.
        start = w = ++r;
    }
    return k == fields.size();
}

}  // namespace

bool splitCopyLine(char* line, size_t size, std::span<std::string_view> fields, std::span<uint8_t> ascii) {
    if (size > 0 && line[size - 1] == '\n') --size;
    if (fields.empty()) return size == 0;  // a row without columns is an empty line
    char* const end = line + size;
    const size_t last = fields.size() - 1;
    // Most lines hold no escape but the \N of a NULL: their tabs are taken
    // from one scan of the line, 64 bytes at a time, which also sees the
    // bytes beyond ASCII. At any other escape the rest of the line is undone
    // text by text.
    char* start = line;     // the current text's first byte
    bool null = false;      // the current text is \N
    bool beyond = false;    // the current text holds a byte beyond ASCII
    size_t k = 0;
    // A line shorter than a block is looked at through a copy, never read past its end.
    alignas(16) char copy[kBlock];
    if (size > 0 && size < kBlock) {
        std::memset(copy, 0, sizeof copy);
        std::memcpy(copy, line, size);
    }
    for (char* block = line; block < end; block += kBlock) {
        // The bytes looked at: the block itself, or for the last block of a
        // long line the line's last 64 bytes, of which those before `block`
        // were seen already.
        const char* bytes = block;
        int seen = 0;
        if (size < kBlock) {
            bytes = copy;
        } else if (end - block < kBlock) {
            bytes = end - kBlock;
            seen = kBlock - static_cast<int>(end - block);
        }
        BlockBits b = blockBits(bytes);
        b.tabs >>= seen;
        b.odd >>= seen;
        if (b.odd == 0 && !null) {
            // Plain ASCII texts between tabs, the common case.
            for (uint64_t m = b.tabs; m != 0; m &= m - 1) {
                char* const p = block + std::countr_zero(m);
                if (k == last) return false;
                ascii[k] = !beyond;
                fields[k++] = std::string_view(start, static_cast<size_t>(p - start));
                start = p + 1;
                beyond = false;
            }
            continue;
        }
        uint64_t high = blockHigh(bytes) >> seen;
        for (uint64_t m = b.tabs | (b.odd & ~high); m != 0; m &= m - 1) {
            const int i = std::countr_zero(m);
            char* const p = block + i;
            if (*p == '\t') {
                if (k == last) return false;
                const uint64_t mine = (uint64_t{2} << i) - 1;  // bits 0 to i
                ascii[k] = !beyond && (high & mine) == 0;
                fields[k++] = null ? std::string_view() : std::string_view(start, static_cast<size_t>(p - start));
                high &= ~mine;
                start = p + 1;
                null = beyond = false;
            } else if (p == start && end - p >= 2 && p[1] == 'N' && (end - p == 2 || p[2] == '\t')) {
                null = true;
            } else {
                return splitEscaped(start, end, fields, ascii, k);
            }
        }
        beyond = beyond || high != 0;
    }
    if (k != last) return false;
    ascii[k] = !beyond;
    fields[k] = null ? std::string_view() : std::string_view(start, static_cast<size_t>(end - start));
    return true;
}

}  // namespace pelorix
