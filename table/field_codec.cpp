#include "table/field_codec.h"

#include "base/day_number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pelorix {

namespace {

// A decimal number as digits: value = 0.d1 d2 ... dn x 10^point, no leading
// zeros, no trailing zeros; n == 0 means zero.
struct Digits {
    static constexpr int kMax = 128;  // digits kept; DECIMAL(65,30) needs 65
    // May stay true while n is 0, as after reading "-0"; formatDigits therefore drops the sign of
    // a zero.
    bool neg = false;
    char ds[kMax];
    int n = 0;
    // Can be negative or larger than n: 0.005 is the digit 5 with point -2, and 1200 is the digits
    // 12 with point 4.
    int point = 0;

    // The value does not change, because point counts from the first digit and not from the last.
    // Zero gets point 0, so it has a single form.
    void stripTrailingZeros() {
        while (n > 0 && ds[n - 1] == '0') --n;
        if (n == 0) point = 0;
    }
    // Keeps the first k digits, rounding half away from zero on digit k.
    void roundAt(int k) {
        // Digits at and after n are zeros by definition, so there is nothing to round.
        if (k >= n) return;
        // The first digit lies at least one place below the rounding digit, so the value is under
        // half a unit: 0.0009 to two decimals has k = -1 and becomes zero.
        if (k < 0) {
            n = 0;
            point = 0;
            return;
        }
        // k may be 0 here. For 0.5 without decimals ds[0] is the rounding digit, no digit is kept,
        // and the carry below makes the result 1.
        const bool up = ds[k] >= '5';
        n = k;
        if (up) {
            int j = k - 1;
            while (j >= 0 && ds[j] == '9') {
                ds[j] = '0';
                --j;
            }
            if (j >= 0) {
                ++ds[j];
            } else {
                // all nines (or nothing kept): becomes 1 followed by zeros
                ds[0] = '1';
                // 9.996 to two decimals keeps 999, which carries over to the single digit 1 while
                // point goes from 1 to 2, giving 10.00.
                n = 1;
                ++point;
                return;
            }
        }
        stripTrailingZeros();
    }
    // Digit at the position with weight 10^(point-1-idx): '0' outside.
    char at(int idx) const { return idx >= 0 && idx < n ? ds[idx] : '0'; }
};

// Fills a freshly built Digits, since neg is only ever set here and not cleared. False means an
// infinity or a NaN, which have no digits.
bool digitsFromNumber(const Number& num, Digits& d) {
    if (num.isInteger) {
        uint64_t u;
        if (num.i < 0) {
            d.neg = true;
            // Subtracting in unsigned arithmetic gives the magnitude of the smallest int64 too,
            // 2^63, where negating num.i itself would overflow.
            u = 0 - static_cast<uint64_t>(num.i);
        } else {
            u = static_cast<uint64_t>(num.i);
        }
        char tmp[24] = {};
        auto res = std::to_chars(tmp, tmp + sizeof tmp, u);
        const int len = static_cast<int>(res.ptr - tmp);
        std::memcpy(d.ds, tmp, static_cast<size_t>(len));
        d.n = len;
        d.point = len;
        if (u == 0) d.n = 0, d.point = 0;
        d.stripTrailingZeros();
        return true;
    }
    const double v = num.d;
    if (!std::isfinite(v)) return false;
    // Catches -0.0 as well, and leaves neg false for it.
    if (v == 0.0) {
        d.n = 0;
        d.point = 0;
        return true;
    }
    char tmp[40];
    // Without a precision to_chars gives the shortest digits that read back as the same double.
    // Rounding therefore works on the decimal a user sees: 2.675 yields 2675 and becomes 2.68 at
    // two decimals, although the stored binary value is slightly below 2.675.
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
    const char* p = tmp;
    const char* e = res.ptr;
    if (*p == '-') {
        d.neg = true;
        ++p;
    }
    d.n = 0;
    while (p < e && *p != 'e') {
        if (*p >= '0' && *p <= '9') d.ds[d.n++] = *p;
        ++p;
    }
    int exp = 0;
    if (p < e && *p == 'e') {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-')) {
            eneg = *p == '-';
            ++p;
        }
        while (p < e && *p >= '0' && *p <= '9') exp = exp * 10 + (*p++ - '0');
        if (eneg) exp = -exp;
    }
    // strip leading zeros (none expected from to_chars)
    int lead = 0;
    while (lead < d.n && d.ds[lead] == '0') ++lead;
    if (lead > 0) {
        std::memmove(d.ds, d.ds + lead, static_cast<size_t>(d.n - lead));
        d.n -= lead;
    }
    // Scientific form has one digit before its point, Digits has none, hence the + 1: 1.5e3 is
    // 0.15 x 10^4.
    d.point = exp + 1 - lead;
    d.stripTrailingZeros();
    return true;
}

// Days since 1970-01-01 -> proleptic Gregorian calendar (H. Hinnant's
// algorithm), used for the YYYYMMDD text of "D" fields without going through
// the general date helpers on every record (dayOfYmdWord goes the other way).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// `n` bytes at `p` (at most 8) as a number with byte k in bits 8k to 8k + 7.
template <size_t n>
inline uint64_t littleWord(const char* p) {
    static_assert(n <= 8);
    // Cleared first because with n below 8 the memcpy sets only the low bytes.
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, n);
    } else {
        for (size_t k = n; k > 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k - 1]);
    }
    return v;
}

// Words of field bytes, with the first byte in the low bits (littleWord).
// Flag masks have bit 7 set in each byte that is flagged.
constexpr uint64_t kBlankBytes = 0x2020202020202020u, kZeroBytes = 0x3030303030303030u;

// Flags of the bytes that are no digit, of a word with each byte XOR '0' (a
// digit's byte is then its value 0-9): a byte whose high bit is set, or
// that, its high bit cleared, sets it when 0x76 is added (10 or more); no
// addition carries out of its byte.
inline uint64_t nonDigitFlags(uint64_t x) {
    return (x | ((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u)) & 0x8080808080808080u;
}

// Digit values (bytes 0-9, the first the most significant) combined by
// neighbouring pairs into the 16-bit lanes, each 0-99.
inline uint64_t digitPairs(uint64_t x) { return (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu; }

// The value of eight digit values: the pairs combined into 32-bit lanes of
// 0-9999, those into one number; no lane overflows into the next.
inline uint64_t eightDigits(uint64_t x) {
    x = digitPairs(x);
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
    return (x * 10000 + (x >> 32)) & 0xFFFFFFFFu;
}

// The eight digits YYYYMMDD as littleWord gives them, as year, month and
// day; false for anything that is no date of years 1-9999 that the
// calendar has. The 16-bit lanes of the digit pairs hold the century, the
// year in it, the month and the day.
inline bool ymdOfWord(uint64_t w, unsigned& y, unsigned& m, unsigned& d) {
    const uint64_t x = w ^ kZeroBytes;
    if (nonDigitFlags(x) != 0) return false;
    const uint64_t pairs = digitPairs(x);
    y = static_cast<unsigned>(pairs & 0xFF) * 100 + static_cast<unsigned>((pairs >> 16) & 0xFF);
    m = static_cast<unsigned>(pairs >> 32) & 0xFF;
    d = static_cast<unsigned>(pairs >> 48);
    static constexpr unsigned char dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y == 0 || m - 1 > 11) return false;
    // 29 February is the one day that asks whether the year is a leap year.
    return d - 1 < dim[m - 1] || (m == 2 && d == 29 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
}

inline bool isYmdWord(uint64_t w) {
    unsigned y, m, d;
    return ymdOfWord(w, y, m, d);
}

// The day number of the eight digits YYYYMMDD as littleWord gives them; 0
// for anything that is no date (ymdOfWord). Days count from 1 March of year
// 0 (a leap day is then the last day of its year) and go from there to the
// day number.
inline int32_t dayOfYmdWord(uint64_t w) {
    unsigned y, m, d;
    if (!ymdOfWord(w, y, m, d)) return 0;
    static constexpr uint16_t fromMarch[] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
    const unsigned ym = y - (m <= 2 ? 1 : 0);
    const unsigned days = ym * 365 + ym / 4 - ym / 100 + ym / 400 + fromMarch[m - 1] + d - 1;
    return static_cast<int32_t>(days) - 719468 + kUnixEpochDay;  // 719468: 1 March of year 0 to 1970-01-01
}

// True when "YYYYMMDD" is a valid date (year 0 excluded, as dayFromYmd).
bool validYmdText(const char* p) { return dayOfYmdWord(littleWord<8>(p)) != 0; }

// Writes "YYYYMMDD"; false (nothing written) for a year outside 1..9999.
bool ymdText(int32_t day, char* p) {
    int64_t y;
    unsigned m, d;
    // Widened before the subtraction, so day numbers near the ends of int32 do not overflow.
    civilFromDays(int64_t{day} - kUnixEpochDay, y, m, d);
    if (y < 1 || y > 9999) return false;
    int64_t yy = y;
    for (int k = 3; k >= 0; --k, yy /= 10) p[k] = static_cast<char>('0' + yy % 10);
    p[4] = static_cast<char>('0' + m / 10);
    p[5] = static_cast<char>('0' + m % 10);
    p[6] = static_cast<char>('0' + d / 10);
    p[7] = static_cast<char>('0' + d % 10);
    return true;
}

void fillStars(char* out, uint32_t len) { std::memset(out, '*', len); }

// Expects the value in the low `bytes` bytes with zeros above them, and at least one byte. Three
// bytes 0xFFFFFE have bit 23 set, so bits 24 and up are filled and the result is -2.
int64_t signExtend(uint64_t v, uint32_t bytes) {
    if (bytes >= 8) return static_cast<int64_t>(v);
    const uint64_t sign = uint64_t{1} << (bytes * 8 - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
    return static_cast<int64_t>(v);
}

// Starts at the last byte so that byte 0 ends up lowest. Going byte by byte makes it independent
// of alignment and of the machine's byte order; n = 0 gives 0.
uint64_t getLE64(const unsigned char* p, uint32_t n) {
    uint64_t v = 0;
    for (int k = static_cast<int>(n) - 1; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}

// Powers of ten up to 10^22 are exact as doubles, so dividing by one rounds just once. The fast
// number paths depend on that and stay within the table; std::pow beyond it need not be exact.
double pow10(uint32_t e) {
    static const double t[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e <= 22) return t[e];
    return std::pow(10.0, static_cast<double>(e));
}

// The characters the most negative value of each size needs: "-128" is 4, "-32768" is 6,
// "-8388608" is 8, "-2147483648" is 11, and 8 bytes need 20.
int intWidth(uint32_t bytes) {
    switch (bytes) {
        case 1: return 4;
        case 2: return 6;
        case 3: return 8;
        case 4: return 11;
        default: return 20;
    }
}

// The range is that of two's complement: one byte has lim 128, so -128 fits and 128 does not.
// Eight bytes return early because the limit would not fit an int64.
bool fitsBytes(int64_t v, uint32_t bytes) {
    if (bytes >= 8) return true;
    const int64_t lim = int64_t{1} << (bytes * 8 - 1);
    return v >= -lim && v < lim;
}

void copyText(char* dst, uint32_t len, std::string_view s, char pad) {
    const size_t n = s.size() < len ? s.size() : len;
    std::memcpy(dst, s.data(), n);
    if (n < len) std::memset(dst + n, pad, len - n);
}

}  // namespace

namespace {

// Writes `d` right-aligned into `len` characters with `dec` decimals, rounded
// half away from zero on the last decimal and to at most `maxSignificant`
// digits. False (asterisks) when it does not fit.
bool formatDigits(Digits& d, uint32_t len, uint32_t dec, int maxSignificant, char* out) {
    const int idec = static_cast<int>(dec);
    // The number of leading digits that reach the last decimal: 12.345 has point 2, so two
    // decimals keep 4 digits, 12.35 after rounding.
    int k = d.point + idec;
    // Digits past this limit turn into zeros rather than making the number fail: with a limit of
    // 16, 12345678901234567 is written as 12345678901234570.
    if (k > maxSignificant) k = maxSignificant;
    d.roundAt(k);
    // Asked after rounding, so that -0.004 with two decimals comes out as 0.00 without a sign. The
    // digit count below needs the rounded value too, as a carry can add an integer digit.
    const bool zero = d.n == 0;
    const bool neg = d.neg && !zero;
    const int intDigits = d.point > 0 ? d.point : 1;
    int intText = intDigits + (neg ? 1 : 0);
    bool omitZero = false;
    if (dec > 0) {
        // Room left of the point. It is signed so that a field narrower than its decimals and
        // point gives a negative number instead of wrapping.
        const long w = static_cast<long>(len) - idec - 1;
        if (w < 0) {
            fillStars(out, len);
            return false;
        }
        if (intText > w) {
            // A field with nothing left of the point may drop the zero: 0.25 in 3 characters with
            // 2 decimals is ".25". A sign or a real integer digit has no such way out.
            if (w == 0 && !neg && d.point <= 0) {
                omitZero = true;
                intText = 0;
            } else {
                fillStars(out, len);
                return false;
            }
        }
    } else if (intText > static_cast<long>(len)) {
        fillStars(out, len);
        return false;
    }
    std::memset(out, ' ', len);
    char* p = out + len;
    // fraction
    if (dec > 0) {
        p -= dec;
        // Decimal j is digit point + j, and at() supplies zeros on both sides of the stored
        // digits: 0.05 has point -1, so index -1 gives 0 and index 0 gives 5.
        for (int j = 0; j < idec; ++j) p[j] = d.at(d.point + j);
        *--p = '.';
    }
    if (!omitZero) {
        if (d.point > 0) {
            p -= d.point;
            // Zeros stripped earlier come back here: 1200 holds only the digits 12, and at(2) and
            // at(3) give the rest.
            for (int j = 0; j < d.point; ++j) p[j] = d.at(j);
        } else {
            *--p = '0';
        }
        if (neg) *--p = '-';
    }
    return true;
}

// Reads decimal text: leading blanks, an optional sign, digits, "." or ","
// and digits, an optional exponent ("e" or "E", optional sign, digits).
// Reading stops at the first other character; no digits is zero.
void digitsFromText(std::string_view s, Digits& d) {
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) d.neg = s[p++] == '-';
    d.n = 0;
    d.point = 0;
    bool seenPoint = false, anyDigit = false, leading = true;
    int intDigits = 0;  // digits before the point, leading zeros excluded
    int fracZeros = 0;  // zeros after the point before the first significant digit
    for (; p < s.size(); ++p) {
        const char c = s[p];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Leading zeros are not stored, since Digits must not begin with one. Those after the
            // point still count, because they move the first real digit down.
            if (leading && c == '0') {
                if (seenPoint) ++fracZeros;
                continue;
            }
            leading = false;
            // Digits past the limit are dropped, yet intDigits still counts them, so the magnitude
            // stays right and only the far end is lost.
            if (d.n < Digits::kMax) d.ds[d.n++] = c;
            if (!seenPoint) ++intDigits;
        } else if ((c == '.' || c == ',') && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit || d.n == 0) {
        d.n = 0;
        d.point = 0;
        return;
    }
    // "0.0012" has two such zeros and the digits 12, so point is -2: 0.12 x 10^-2.
    d.point = intDigits > 0 ? intDigits : -fracZeros;
    // An "e" with no digits after it changes nothing, so "12e" is 12.
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        bool eneg = false;
        if (q < s.size() && (s[q] == '-' || s[q] == '+')) eneg = s[q++] == '-';
        int exp = 0;
        bool expDigits = false;
        for (; q < s.size() && s[q] >= '0' && s[q] <= '9'; ++q) {
            expDigits = true;
            // Further exponent digits are read but ignored once exp has six digits, which keeps it
            // well within an int.
            if (exp < 100000) exp = exp * 10 + (s[q] - '0');
        }
        if (expDigits) d.point += eneg ? -exp : exp;
    }
    d.stripTrailingZeros();
}

}  // namespace

// Writes all `len` characters in either case; an infinity or a NaN becomes asterisks. Numbers get
// at most 16 significant digits, integers included, unlike the text and scaled-integer ways, which
// keep up to Digits::kMax.
bool formatNumber(const Number& num, uint32_t len, uint32_t dec, char* out) {
    Digits d;
    if (!digitsFromNumber(num, d)) {
        fillStars(out, len);
        return false;
    }
    return formatDigits(d, len, dec, 16, out);
}

namespace {

using field_bytes::blankShort;
using field_bytes::copyShort;

// The text as a server sends most numbers: an optional "-", integer digits,
// and optionally "." with at most `dec` decimals. Written straight into the
// field, digit for digit; false for any other text, a value that needs
// rounding or one that does not fit, which take the general way (the field
// may then hold anything; the general way writes all of it).
bool formatPlainDecimal(std::string_view text, uint32_t len, uint32_t dec, char* out) {
    const size_t n = text.size();
    if (n == 0 || n > static_cast<size_t>(Digits::kMax)) return false;  // past the digits the general way keeps
    const char* const s = text.data();
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    size_t i = s[0] == '-' ? 1 : 0;
    bool neg = i == 1;
    size_t intBegin = i;
    while (i < n && digit(s[i])) ++i;
    const size_t intEnd = i;
    if (intBegin == intEnd) return false;
    const bool point = i < n;
    size_t fracBegin = n;
    if (point) {
        if (s[i] != '.') return false;
        fracBegin = ++i;
        while (i < n && digit(s[i])) ++i;
        if (i != n || n - fracBegin > dec) return false;
    }
    const size_t fracLen = n - fracBegin;
    // -0 and -0.000 are written as 0.
    const bool zero = s[intBegin] == '0' && [&] {
        for (size_t q = intBegin; q < intEnd; ++q)
            if (s[q] != '0') return false;
        for (size_t q = fracBegin; q < n; ++q)
            if (s[q] != '0') return false;
        return true;
    }();
    if (zero) neg = false;
    // (The text that already is the field's text was taken by formatUsualDecimal.)
    while (intBegin + 1 < intEnd && s[intBegin] == '0') ++intBegin;  // leading zeros go, one 0 stays
    const size_t intLen = intEnd - intBegin;
    if ((neg ? 1 : 0) + intLen + (dec > 0 ? dec + 1 : 0) > len) return false;
    // From the right: decimals padded with zeros, point, integer digits,
    // sign, and blanks in front.
    char* o = out + len;
    if (dec > 0) {
        for (size_t k = dec; k > fracLen; --k) *--o = '0';
        o -= fracLen;
        copyShort(o, s + fracBegin, fracLen);
        *--o = '.';
    }
    o -= intLen;
    copyShort(o, s + intBegin, intLen);
    if (neg) *--o = '-';
    blankShort(out, static_cast<size_t>(o - out));
    return true;
}

}  // namespace

namespace {

// Any other decimal text, apart from the usual case so that the latter
// needs no stack room for the digits.
#if defined(__GNUC__)
[[gnu::noinline]]
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
bool formatDecimalDigits(std::string_view text, uint32_t len, uint32_t dec, char* out) {
    Digits d;
    digitsFromText(text, d);
    // Decimal text carries exact digits, so it is not held to the 16 that formatNumber allows.
    return formatDigits(d, len, dec, Digits::kMax, out);
}

}  // namespace

// The value is magnitude / 10^decimals, taken without going through a double. 12345 with 2
// decimals has point 3 and is 123.45; 5 with 3 decimals has point -2 and is 0.005.
bool formatScaledInteger(bool negative, uint64_t magnitude, uint32_t decimals, uint32_t len, uint32_t dec,
                         char* out) {
    Digits d;
    char tmp[24] = {};
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, magnitude);
    const int n = static_cast<int>(res.ptr - tmp);
    // For zero d stays as built, so the negative flag is dropped along with it.
    if (magnitude != 0) {
        std::memcpy(d.ds, tmp, static_cast<size_t>(n));
        d.n = n;
        d.point = n - static_cast<int>(decimals);
        d.neg = negative;
        d.stripTrailingZeros();
    }
    return formatDigits(d, len, dec, Digits::kMax, out);
}

// Unlike ymdText it also refuses days before kFirstValidDay. On false nothing has been written to
// `out`, which needs 8 characters and gets no terminator.
bool ymdFromDayNumber(int32_t day, char* out) {
    if (day < kFirstValidDay) return false;
    const CalendarDate c = calendarFromDay(day);
    if (c.year < 1 || c.year > 9999) return false;
    const unsigned y = static_cast<unsigned>(c.year);
    const char ymd[8] = {static_cast<char>('0' + y / 1000),     static_cast<char>('0' + y / 100 % 10),
                         static_cast<char>('0' + y / 10 % 10),  static_cast<char>('0' + y % 10),
                         static_cast<char>('0' + c.month / 10), static_cast<char>('0' + c.month % 10),
                         static_cast<char>('0' + c.day / 10),   static_cast<char>('0' + c.day % 10)};
    std::memcpy(out, ymd, 8);
    return true;
}

bool formatUnusualDecimal(std::string_view text, uint32_t len, uint32_t dec, char* out) {
    return formatPlainDecimal(text, len, dec, out) || formatDecimalDigits(text, len, dec, out);
}

bool formatDecimalText(std::string_view text, uint32_t len, uint32_t dec, char* out) {
    return formatUsualDecimal(text, len, dec, out) || formatUnusualDecimal(text, len, dec, out);
}

bool ymdFromIsoText(std::string_view text, char* out) {
    if (text.size() < 10) return false;
    // "YYYY-MM-DD" to YYYYMMDD in a register: the digits are not stored
    // byte by byte and read back as a word, which would wait for the stores.
    const uint64_t w = littleWord<8>(text.data());
    const uint64_t ymd = (w & 0xFFFFFFFFu) | (((w >> 40) & 0xFFFFu) << 32) | (littleWord<2>(text.data() + 8) << 48);
    if (!isYmdWord(ymd)) return false;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &ymd, 8);
    } else {
        for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(ymd >> (8 * k));
    }
    return true;
}

// Looks at the first 8 characters only, so a time may follow them. `out` is written only for a
// valid date.
bool ymdFromCompactText(std::string_view text, char* out) {
    if (text.size() < 8 || !validYmdText(text.data())) return false;
    std::memcpy(out, text.data(), 8);
    return true;
}

// Reads blanks, a sign, digits and a "." part, and stops at the first other character; an exponent
// is not read. The result is an integer when there is no point and the value fits an int64,
// otherwise a double.
ParsedNumber parseNumberText(std::string_view s) {
    ParsedNumber r;
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    const size_t start = p;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) {
        neg = s[p] == '-';
        ++p;
    }
    const size_t digitsStart = p;
    uint64_t acc = 0;
    bool overflow = false;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        const uint64_t dg = static_cast<uint64_t>(s[p] - '0');
        // The test comes before the multiplication, so acc never wraps. Reading goes on after an
        // overflow because p has to reach the end of the digits for from_chars.
        if (acc > (std::numeric_limits<uint64_t>::max() - dg) / 10) overflow = true;
        else acc = acc * 10 + dg;
        ++p;
    }
    size_t ndig = p - digitsStart;
    bool point = false;
    uint64_t mant = acc;
    size_t fracDigits = 0;
    if (p < s.size() && s[p] == '.') {
        point = true;
        ++p;
        const size_t f0 = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            // Below this bound another digit cannot overflow. A digit that is left out sets
            // overflow, which keeps the shortened mantissa away from the fast path.
            if (mant < (uint64_t{1} << 60) / 10) mant = mant * 10 + static_cast<uint64_t>(s[p] - '0');
            else overflow = true;
            ++p;
        }
        fracDigits = p - f0;
        ndig += fracDigits;
    }
    if (ndig == 0) {
        // Nothing but blanks, a sign or a point was found. A lone point still marks the result as
        // a double.
        r.isDouble = point;
        return r;
    }
    if (!point && !overflow) {
        // A negative number may be one larger in magnitude, 2^63, which the unsigned subtraction
        // below turns into the smallest int64.
        const uint64_t lim = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (acc <= lim) {
            r.i = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
            return r;
        }
    }
    r.isDouble = true;
    // Fast exact path: an integer mantissa below 2^53 divided by an exact power
    // of ten is correctly rounded, the same result as from_chars.
    if (!overflow && mant < (uint64_t{1} << 53) && fracDigits <= 22) {
        const double v = static_cast<double>(mant) / pow10(static_cast<uint32_t>(fracDigits));
        r.d = neg ? -v : v;
        return r;
    }
    // from_chars accepts no '+': parse the unsigned part and apply the sign.
    double v = 0.0;
    // The range holds just the digits and the point that were scanned, so an exponent or trailing
    // text has no influence.
    std::from_chars(s.data() + digitsStart, s.data() + p, v);
    (void)start;
    r.d = neg ? -v : v;
    return r;
}

// Gives n x 10^dec as a whole number, rounded half away from zero, or nothing when n is not finite
// or the result does not fit an int64. 12.345 with dec 2 is 1234.5 and becomes 1235.
std::optional<int64_t> scaledInteger(const Number& n, uint32_t dec) {
    if (n.isInteger) {
        // Integers are scaled without a double, so large ones stay exact; each step checks for
        // overflow.
        int64_t v = n.i;
        for (uint32_t k = 0; k < dec; ++k)
            if (__builtin_mul_overflow(v, int64_t{10}, &v)) return std::nullopt;
        return v;
    }
    Digits d;
    if (!digitsFromNumber(n, d)) return std::nullopt;
    if (d.n == 0) return 0;
    // Checked before dec is turned into an int and added to point.
    if (dec > 400) return std::nullopt;
    d.point += static_cast<int>(dec);
    // After the shift, point is the number of integer digits, so rounding there leaves a whole
    // number.
    d.roundAt(d.point);
    if (d.n == 0) return 0;
    // The largest int64 has 19 digits. This also bounds the loop below.
    if (d.point > 19) return std::nullopt;
    uint64_t u = 0;
    for (int j = 0; j < d.point; ++j) {
        const uint64_t dg = static_cast<uint64_t>(d.at(j) - '0');
        if (u > (std::numeric_limits<uint64_t>::max() - dg) / 10) return std::nullopt;
        u = u * 10 + dg;
    }
    const uint64_t lim = d.neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (u > lim) return std::nullopt;
    return d.neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
}

bool isStoredDate(const char* p) { return validYmdText(p); }

namespace {

// Eight bytes of a field read as one word (littleWord: the byte at q in the
// low bits). The field, from its start to e, is at least 8 bytes long, and q
// lies in it or at e: the bytes at and past e read as zero bytes, which are
// no blanks, so a scan of blanks ends at the field's end as it ends at any
// other byte.
inline uint64_t fieldWordAt(const char* q, const char* e) {
    if (e - q >= 8) return littleWord<8>(q);
    if (q >= e) return 0;
    return littleWord<8>(e - 8) >> (8 * (8 - (e - q)));
}

// How many of the word's bytes, from its low end, are blanks.
inline int leadingBlanks(uint64_t w) {
    const uint64_t x = w ^ 0x2020202020202020u;
    return x == 0 ? 8 : std::countr_zero(x) / 8;
}

inline void skipBlanks(const char*& q, const char* e) {
    for (;;) {
        const int k = leadingBlanks(fieldWordAt(q, e));
        q += k;
        if (k < 8) return;
    }
}

// Adds the run of digits at q (ending at e at the latest) to m and moves q
// past it.
inline void digitRun(const char*& q, const char* e, uint64_t& m) {
    for (; q < e; ++q) {
        const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
        if (d > 9) return;
        m = m * 10 + d;
    }
}

// What the reading rule finds in a field of at most 18 bytes: the digits
// before and after the point as one integer m (below 10^18, so it cannot
// overflow), their counts, the sign and whether a point follows the digits.
struct ShortNumber {
    uint64_t m = 0;
    int digits = 0, frac = 0;
    bool neg = false, point = false;
};

// The reading rule byte by byte (blanks eight at a time where the field has
// eight bytes, which fieldWordAt needs).
ShortNumber scanShortNumber(const char* q, const char* const e) {
    ShortNumber s;
    if (e - q >= 8) skipBlanks(q, e);
    else
        while (q < e && *q == ' ') ++q;
    if (q < e && (*q == '-' || *q == '+')) s.neg = *q++ == '-';
    const char* const intStart = q;
    digitRun(q, e, s.m);
    s.digits = static_cast<int>(q - intStart);
    if (q < e && *q == '.') {
        s.point = true;
        const char* const fracStart = ++q;
        digitRun(q, e, s.m);
        s.frac = static_cast<int>(q - fracStart);
    }
    return s;
}

// ---- the usual number fields, eight bytes at a time (the word helpers
// above)

// The part of the reading rule for the field's bytes [0, end) when they
// hold blanks, an optional sign and then digits up to `end`, at most 8
// bytes holding anything but blanks (end of 8 to 16): the digits' value in
// m, the sign in neg. False for any other text.
inline bool alignedInteger(const char* p, unsigned end, uint64_t& m, bool& neg) {
    const unsigned front = end - 8;  // the bytes before the last 8, blanks: 0 to 8
    if (front > 8) return false;
    // The front bytes are the low ones of the first word: moved to its top,
    // the others out.
    if (front > 0 && ((littleWord<8>(p) ^ kBlankBytes) << (64 - 8 * front)) != 0) return false;
    const uint64_t w = littleWord<8>(p + front);
    const uint64_t x = w ^ kZeroBytes;
    const uint64_t nd = nonDigitFlags(x);
    neg = false;
    if (nd == 0) {
        m = eightDigits(x);
        return true;
    }
    // The bytes up to the last that is no digit (bit b is its bit 7), as
    // they differ from blanks: none, or that last byte alone, a sign.
    const int b = 63 - std::countl_zero(nd);
    const uint64_t upTo = (uint64_t{2} << b) - 1;
    const uint64_t z = (w ^ kBlankBytes) & upTo;
    const int at = b - 7;  // that byte's lowest bit
    neg = z == uint64_t{'-' ^ ' '} << at;
    if (z != 0 && !neg && z != uint64_t{'+' ^ ' '} << at) return false;
    m = eightDigits(x & ~upTo);
    return true;
}

// The same for a field with `dec` decimals (1 to 8) as this system writes
// it: the integer text, a point and `dec` digits at the field's end; m
// holds all the digits.
inline bool alignedDecimal(const char* p, uint32_t len, uint32_t dec, uint64_t& m, bool& neg) {
    if (dec > 8 || len < dec + 9 || p[len - dec - 1] != '.') return false;
    const uint64_t x = littleWord<8>(p + len - 8) ^ kZeroBytes;
    const uint64_t decimals = ~uint64_t{0} << (8 * (8 - dec));
    if ((nonDigitFlags(x) & decimals) != 0 || !alignedInteger(p, len - dec - 1, m, neg)) return false;
    static constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    m = m * kTens[dec] + eightDigits(x & decimals);
    return m < (uint64_t{1} << 53);
}

// The value of a short number whose m is below 2^53: such a mantissa over
// an exact power of ten is the correctly rounded value (as parseNumberText).
Value shortNumberValue(const FieldDesc& f, const ShortNumber& s) {
    const bool any = s.digits + s.frac > 0;
    if (f.dec > 0 || (s.point && any)) {
        double v = any ? static_cast<double>(s.m) / pow10(static_cast<uint32_t>(s.frac)) : 0.0;
        if (s.neg) v = -v;
        if (f.dec > 0)
            return Value(Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1,
                                          static_cast<int>(f.dec)));
        return Value(Number::floating(v, static_cast<int>(f.len), 0));
    }
    if (s.point) return Value(Number::floating(0.0, static_cast<int>(f.len), 0));
    const int64_t iv = static_cast<int64_t>(s.m);
    return Value(Number::integer(s.neg ? -iv : iv, static_cast<int>(f.len)));
}

// Any other field: the general reading rule.
Value parsedNumberValue(const FieldDesc& f, const char* p) {
    const ParsedNumber pn = parseNumberText(std::string_view(p, f.len));
    if (f.dec > 0) {
        const double v = pn.isDouble ? pn.d : static_cast<double>(pn.i);
        return Value(
            Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1, static_cast<int>(f.dec)));
    }
    if (pn.isDouble) return Value(Number::floating(pn.d, static_cast<int>(f.len), 0));
    return Value(Number::integer(pn.i, static_cast<int>(f.len)));
}

// Any other field: the reading rule byte by byte, or the general one.
[[gnu::noinline]] Value decodeOtherNumber(const FieldDesc& f, const char* p) {
    if (f.len <= 18) {
        const ShortNumber s = scanShortNumber(p, p + f.len);
        if (s.m < (uint64_t{1} << 53)) return shortNumberValue(f, s);
    }
    return parsedNumberValue(f, p);
}

// A field with decimals as this system writes it: the point and the
// decimals are where the reading rule finds them, so it has digits, and its
// value is m over 10^dec (m below 2^53: correctly rounded).
[[gnu::noinline]] Value decodeDecimalNumber(const FieldDesc& f, const char* p) {
    uint64_t m;
    bool neg;
    if (!alignedDecimal(p, f.len, f.dec, m, neg)) return decodeOtherNumber(f, p);
    const double v = static_cast<double>(m) / pow10(f.dec);
    return Value(Number::floating(neg ? -v : v, static_cast<int>(f.len - f.dec) - 1, static_cast<int>(f.dec)));
}

}  // namespace

// An integer field as this system writes it reads as the reading rule has
// it (m below 10^8). The other ways are calls of their own, so that this
// one needs no registers saved.
Value decodeNumberField(const FieldDesc& f, const char* p) {
    if (f.dec > 0) return decodeDecimalNumber(f, p);
    uint64_t m;
    bool neg;
    if (!alignedInteger(p, f.len, m, neg)) return decodeOtherNumber(f, p);
    const int64_t v = static_cast<int64_t>(m);
    return Value(Number::integer(neg ? -v : v, static_cast<int>(f.len)));
}

int32_t storedDay(const char* p) { return dayOfYmdWord(littleWord<8>(p)); }

FieldRead fieldReadOf(const FieldDesc& f) {
    if (f.memo || !f.readable) return FieldRead::Slow;
    switch (f.type) {
        case 'C':
        case 'Q':
        case '0': return FieldRead::Chars;
        case 'N':
        case 'F': return FieldRead::Number;
        case 'D': return f.len == 8 ? FieldRead::Date8 : FieldRead::Other;
        case 'L': return FieldRead::Logical;
        default: return FieldRead::Other;
    }
}

Value decodeField(const FieldDesc& f, const char* rec, TableKind kind, bool& ok) {
    ok = true;
    const char* p = rec + f.offset;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    switch (f.type) {
        case 'C':
        case 'Q':
        case '0': return Value(std::string_view(p, f.len));
        case 'N':
        case 'F': return decodeNumberField(f, p);
        case 'D': {
            if (f.len == 8) return Value(Date{storedDay(p)});
            const uint64_t raw = getLE64(u, f.len);
            return Value(Date{static_cast<int32_t>(f.len == 4 ? signExtend(raw, 4) : static_cast<int64_t>(raw))});
        }
        case 'L': return Value(storedLogical(p[0]));
        case 'I':
        case 'Y': {
            const int64_t v = signExtend(getLE64(u, f.len), f.len);
            if (f.dec > 0)
                return Value(Number::floating(static_cast<double>(v) / pow10(f.dec), 0, static_cast<int>(f.dec)));
            return Value(Number::integer(v, intWidth(f.len)));
        }
        case 'B': {
            const uint64_t bits = getLE64(u, 8);
            double v;
            std::memcpy(&v, &bits, 8);
            return Value(Number::floating(v, 0, static_cast<int>(f.dec)));
        }
        case 'T':
            if (f.len == 4) return Value(DateTime{0, static_cast<int32_t>(getLE(u, 4))});
            [[fallthrough]];
        case '@':
        case '=':
            return Value(DateTime{static_cast<int32_t>(getLE(u, 4)), static_cast<int32_t>(getLE(u + 4, 4))});
        case '^': return Value(Number::integer(static_cast<int64_t>(getLE64(u, 8)), 20));
        case '+': return Value(Number::integer(signExtend(getLE(u, 4), 4), 10));
        case 'V':
            if (kind != TableKind::Visual) {
                if (f.len == 3) return Value(Date{static_cast<int32_t>(getLE(u, 3))});
                if (f.len == 4) return Value(Number::integer(signExtend(getLE(u, 4), 4), 10));
            }
            return Value(std::string(p, f.len));
        default: ok = false; return Value();
    }
}

// The counterpart of decodeField. After TypeError the record is unchanged. After WidthError it is
// unchanged too, except that an 'N' or 'F' field has been filled with asterisks by formatNumber.
PutResult encodeField(const FieldDesc& f, const Value& v, char* rec, TableKind kind) {
    char* p = rec + f.offset;
    auto* u = reinterpret_cast<unsigned char*>(p);
    switch (f.type) {
        case 'C':
            if (!v.isText()) return PutResult::TypeError;
            copyText(p, f.len, v.text(), ' ');
            return PutResult::Ok;
        case 'Q':
            if (!v.isText()) return PutResult::TypeError;
            // Padded with zero bytes, where 'C' uses blanks.
            copyText(p, f.len, v.text(), '\0');
            return PutResult::Ok;
        case 'N':
        case 'F':
            if (!v.isNumber()) return PutResult::TypeError;
            return formatNumber(v.number(), f.len, f.dec, p) ? PutResult::Ok : PutResult::WidthError;
        case 'D': {
            int32_t day;
            if (v.isDate()) day = v.date().day;
            else if (v.isDateTime()) day = v.dateTime().day;
            else return PutResult::TypeError;
            // Days before kFirstValidDay are stored as an empty date, blanks as text and 0 as
            // binary, both of which decodeField reads back as day 0. A DateTime loses its time
            // here.
            const bool empty = day < kFirstValidDay;
            if (f.len == 8) {
                if (empty) std::memset(p, ' ', 8);
                else if (!ymdText(day, p)) return PutResult::WidthError;
            } else {
                putLE(u, empty ? 0 : static_cast<uint32_t>(day), static_cast<int>(f.len));
            }
            return PutResult::Ok;
        }
        case 'L':
            if (!v.isLogical()) return PutResult::TypeError;
            p[0] = v.logical() ? 'T' : 'F';
            return PutResult::Ok;
        case 'I':
        case 'Y':
        case '+':
        case '^': {
            if (!v.isNumber()) return PutResult::TypeError;
            // Only 'I' and 'Y' are scaled by their decimals; for '+' and '^' f.dec is ignored and
            // a fraction is rounded to a whole number.
            const auto s = scaledInteger(v.number(), f.type == 'I' || f.type == 'Y' ? f.dec : 0);
            // scaledInteger only promises an int64, so narrower fields need their own test before
            // writing: 40000 is refused for 2 bytes, whose largest value is 32767.
            if (!s || !fitsBytes(*s, f.len)) return PutResult::WidthError;
            putLE(u, static_cast<uint64_t>(*s), static_cast<int>(f.len));
            return PutResult::Ok;
        }
        case 'B': {
            if (!v.isNumber()) return PutResult::TypeError;
            const double d = v.number().asDouble();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            putLE(u, bits, 8);
            return PutResult::Ok;
        }
        case 'T':
        case '@':
        case '=': {
            // A plain date is stored as midnight of that day.
            DateTime t;
            if (v.isDateTime()) t = v.dateTime();
            else if (v.isDate()) t = DateTime{v.date().day, 0};
            else return PutResult::TypeError;
            // The 4-byte form has room for the time only, so the day is dropped.
            if (f.len == 4) {
                putLE(u, static_cast<uint32_t>(t.millis), 4);
            } else {
                putLE(u, static_cast<uint32_t>(t.day), 4);
                putLE(u + 4, static_cast<uint32_t>(t.millis), 4);
            }
            return PutResult::Ok;
        }
        case 'V':
            // Follows the same split by kind and length as decodeField, and must stay in step with
            // it.
            if (kind != TableKind::Visual && f.len == 3) {
                if (!v.isDate()) return PutResult::TypeError;
                putLE(u, v.date().empty() ? 0 : static_cast<uint32_t>(v.date().day), 3);
                return PutResult::Ok;
            }
            if (kind != TableKind::Visual && f.len == 4) {
                if (!v.isNumber()) return PutResult::TypeError;
                const auto s = scaledInteger(v.number(), 0);
                if (!s || !fitsBytes(*s, 4)) return PutResult::WidthError;
                putLE(u, static_cast<uint64_t>(*s), 4);
                return PutResult::Ok;
            }
            if (!v.isText()) return PutResult::TypeError;
            copyText(p, f.len, v.text(), ' ');
            return PutResult::Ok;
        // The letters decodeField reports through ok = false end up here, and so does '0', which
        // it reads but which is not written.
        default: return PutResult::TypeError;
    }
}

}  // namespace pelorix
