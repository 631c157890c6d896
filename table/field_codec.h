// Conversions between stored field bytes and values ("Writing a
// field" step 5 and "Reading a field" step 3), memo fields excepted: those go
// through the memo file in the work area.
#pragma once

#include "base/value.h"
#include "table/dbf_format.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace pelorix {

// Writes `n` as decimal text into exactly `len` characters with `dec`
// decimals: rounded half away from zero on the decimal digits of the value
// (a double is taken by its shortest round-trip decimal form, so 1234.565
// rounds to 1234.57), at most 16 significant digits (further digits become
// 0), right-aligned with leading spaces. Returns false and fills the field
// with '*' when it does not fit.
bool formatNumber(const Number& n, uint32_t len, uint32_t dec, char* out);

// Writes decimal text (as a database server sends a number: optional sign,
// digits, "." or "," and digits, optional exponent) into exactly `len`
// characters with `dec` decimals, digit for digit: rounded half away from
// zero on the last decimal only, right-aligned. Returns false and fills the
// field with '*' when it does not fit. Text without digits is 0.
bool formatDecimalText(std::string_view text, uint32_t len, uint32_t dec, char* out);

namespace field_bytes {
// Short copies and blank runs, as the fields of a record have them, without
// a call: two overlapping moves of 4 or 8 bytes cover 4 to 16 bytes.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void copyShort(char* d, const char* s, size_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n < 4) {
        if (n > 0) d[0] = s[0];
        if (n > 1) d[1] = s[1];
        if (n > 2) d[2] = s[2];
    } else {
        std::memcpy(d, s, n);
    }
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void blankShort(char* d, size_t n) {
    constexpr uint64_t kBlanks = 0x2020202020202020u;
    if (n >= 8 && n <= 16) {
        std::memcpy(d, &kBlanks, 8);
        std::memcpy(d + n - 8, &kBlanks, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(d, &kBlanks, 4);
        std::memcpy(d + n - 4, &kBlanks, 4);
    } else if (n < 4) {
        if (n > 0) d[0] = ' ';
        if (n > 1) d[1] = ' ';
        if (n > 2) d[2] = ' ';
    } else {
        std::memset(d, ' ', n);
    }
}
}  // namespace field_bytes

// The usual case of formatDecimalText: the text as it stands is the field's
// text. At most 16 bytes, no wider than the field: an optional "-" (not
// before a 0), integer digits without a leading zero (a lone 0 aside) and,
// for `dec` > 0, "." and exactly `dec` decimals. Written right-aligned,
// true; false, nothing written, for any other text, which formatDecimalText
// then writes. Inlined into the export's put even where the compiler would
// not: the call costs a fifth of the work.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool formatUsualDecimal(std::string_view text, uint32_t len, uint32_t dec, char* out) {
    const size_t n = text.size();
    const char* const s = text.data();
    if (n == 0 || n > len || n > 16) return false;
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const size_t neg = s[0] == '-' ? 1 : 0;
    // Where the point stands (n: none).
    const size_t intEnd = dec == 0 ? n : n - dec - 1;
    if (dec != 0 && (n < dec + 2 || s[intEnd] != '.')) return false;
    if (intEnd <= neg || (s[neg] == '0' && (neg != 0 || intEnd - neg > 1))) return false;
    size_t i = neg;
    while (i < intEnd && digit(s[i])) ++i;
    if (i != intEnd) return false;
    for (i = intEnd + 1; i < n; ++i)
        if (!digit(s[i])) return false;
    field_bytes::blankShort(out, len - n);
    field_bytes::copyShort(out + len - n, s, n);
    return true;
}

// formatDecimalText of a text that formatUsualDecimal did not take: the
// same bytes, without trying the usual form again.
bool formatUnusualDecimal(std::string_view text, uint32_t len, uint32_t dec, char* out);

// Writes the number (negative ? -1 : 1) * magnitude / 10^decimals into
// exactly `len` characters with `dec` decimals, byte for byte as
// formatDecimalText writes the same number given as decimal text (a number
// that a backend holds in binary form is not printed to be read again).
bool formatScaledInteger(bool negative, uint64_t magnitude, uint32_t decimals, uint32_t len, uint32_t dec, char* out);

// Day number `day` as the 8 characters of a "D" field; false, nothing
// written, for a day before year 1 or after year 9999.
bool ymdFromDayNumber(int32_t day, char* out);

// "YYYY-MM-DD..." (characters 1-4, 6-7, 9-10) or "YYYYMMDD" as the 8
// characters of a "D" field; false, nothing written, for an impossible date.
bool ymdFromIsoText(std::string_view text, char* out);
bool ymdFromCompactText(std::string_view text, char* out);

// Whether the 8 bytes of a "D" field hold a date (YYYYMMDD of a year 1-9999
// that the calendar has); a field that does not reads as the empty date.
bool isStoredDate(const char* p);

// The N/F reading rule: leading spaces, optional sign, digits, optional point
// and fraction; stops at the first other character; no digits gives 0.
struct ParsedNumber {
    bool isDouble = false;  // text held a point, or the integer does not fit 64 bits
    int64_t i = 0;
    double d = 0.0;
};
ParsedNumber parseNumberText(std::string_view text);

// value * 10^dec rounded half away from zero (decimal-correct); nullopt when
// it is not finite or does not fit 64 bits.
std::optional<int64_t> scaledInteger(const Number& n, uint32_t dec);

// Refused: not stored for a reason already raised as an error (the table is
// read-only, a lock is missing, the memo file could not be written).
enum class PutResult { Ok, TypeError, WidthError, Refused };

// Decodes a non-memo field. `ok` is false for a type without reading rule.
Value decodeField(const FieldDesc& f, const char* rec, TableKind kind, bool& ok);

// Parts of decodeField, for callers that know the field's kind (fieldReadOf):
// an N/F field at `p`, the day of an 8-byte "D" field (0, the empty date,
// for anything but a date), and the byte of an "L" field.
Value decodeNumberField(const FieldDesc& f, const char* p);
int32_t storedDay(const char* p);
inline bool storedLogical(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

// The part of decodeField that reads field `f`; Slow for a memo field or a
// type without reading rule.
FieldRead fieldReadOf(const FieldDesc& f);

// Encodes `v` into a non-memo field inside the record buffer. On TypeError
// the field is unchanged; on WidthError N/F fields hold asterisks, other
// types are unchanged.
PutResult encodeField(const FieldDesc& f, const Value& v, char* rec, TableKind kind);

}  // namespace pelorix
