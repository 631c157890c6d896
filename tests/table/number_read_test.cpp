// Reading N/F fields: the decode that FIELDGET uses gives, on every input, the
// value of the byte-at-a-time reading rule it replaced (kept below as the
// oracle), down to the sign of a zero and the width and decimals it keeps.
#include "table/field_codec.h"

#include "base/day_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace pelorix {
namespace {

double tenTo(uint32_t e) {
    static const double t[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return e <= 22 ? t[e] : std::pow(10.0, static_cast<double>(e));
}

// The reading rule as it was first written: one byte at a time. Each
// decode below must give its values: the one before the current one as well,
// so that the current one reads every field as the one it replaced did.
Value oracleDecode(const FieldDesc& f, const char* p) {
    if (f.len <= 18) {
        const char* q = p;
        const char* e = p + f.len;
        while (q < e && *q == ' ') ++q;
        bool neg = false;
        if (q < e && (*q == '-' || *q == '+')) neg = *q++ == '-';
        uint64_t m = 0;
        int digits = 0, frac = 0;
        while (q < e && static_cast<unsigned>(*q - '0') < 10) m = m * 10 + static_cast<unsigned>(*q++ - '0'), ++digits;
        bool point = false;
        if (q < e && *q == '.') {
            point = true;
            ++q;
            while (q < e && static_cast<unsigned>(*q - '0') < 10) m = m * 10 + static_cast<unsigned>(*q++ - '0'), ++frac;
        }
        if (m < (uint64_t{1} << 53)) {
            const bool any = digits + frac > 0;
            if (f.dec > 0 || (point && any)) {
                double v = any ? static_cast<double>(m) / tenTo(static_cast<uint32_t>(frac)) : 0.0;
                if (neg) v = -v;
                if (f.dec > 0)
                    return Value(Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1,
                                                  static_cast<int>(f.dec)));
                return Value(Number::floating(v, static_cast<int>(f.len), 0));
            }
            if (!point || !any) {
                if (point) return Value(Number::floating(0.0, static_cast<int>(f.len), 0));
                const int64_t iv = static_cast<int64_t>(m);
                return Value(Number::integer(neg ? -iv : iv, static_cast<int>(f.len)));
            }
        }
    }
    const ParsedNumber pn = parseNumberText(std::string_view(p, f.len));
    if (f.dec > 0) {
        const double v = pn.isDouble ? pn.d : static_cast<double>(pn.i);
        return Value(Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1, static_cast<int>(f.dec)));
    }
    if (pn.isDouble) return Value(Number::floating(pn.d, static_cast<int>(f.len), 0));
    return Value(Number::integer(pn.i, static_cast<int>(f.len)));
}

// The decode that FIELDGET used before its digits were read eight at a
// time (blanks eight at a time, digits one at a time), verbatim.
namespace previous {

template <size_t n>
inline uint64_t littleWord(const char* p) {
    static_assert(n <= 8);
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, n);
    } else {
        for (size_t k = n; k > 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k - 1]);
    }
    return v;
}

inline uint64_t fieldWordAt(const char* q, const char* e) {
    if (e - q >= 8) return littleWord<8>(q);
    if (q >= e) return 0;
    return littleWord<8>(e - 8) >> (8 * (8 - (e - q)));
}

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

inline void digitRun(const char*& q, const char* e, uint64_t& m) {
    for (; q < e; ++q) {
        const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
        if (d > 9) return;
        m = m * 10 + d;
    }
}

Value decodeNumberField(const FieldDesc& f, const char* p) {
    if (f.len <= 18) {
        const char* q = p;
        const char* const e = p + f.len;
        bool neg = false, point = false;
        uint64_t m = 0;
        int digits = 0, frac = 0;
        if (f.len >= 8) skipBlanks(q, e);
        else
            while (q < e && *q == ' ') ++q;
        if (q < e && (*q == '-' || *q == '+')) neg = *q++ == '-';
        const char* const intStart = q;
        digitRun(q, e, m);
        digits = static_cast<int>(q - intStart);
        if (q < e && *q == '.') {
            point = true;
            const char* const fracStart = ++q;
            digitRun(q, e, m);
            frac = static_cast<int>(q - fracStart);
        }
        if (m < (uint64_t{1} << 53)) {
            const bool any = digits + frac > 0;
            if (f.dec > 0 || (point && any)) {
                double v = any ? static_cast<double>(m) / tenTo(static_cast<uint32_t>(frac)) : 0.0;
                if (neg) v = -v;
                if (f.dec > 0)
                    return Value(Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1,
                                                  static_cast<int>(f.dec)));
                return Value(Number::floating(v, static_cast<int>(f.len), 0));
            }
            if (point) return Value(Number::floating(0.0, static_cast<int>(f.len), 0));
            const int64_t iv = static_cast<int64_t>(m);
            return Value(Number::integer(neg ? -iv : iv, static_cast<int>(f.len)));
        }
    }
    const ParsedNumber pn = parseNumberText(std::string_view(p, f.len));
    if (f.dec > 0) {
        const double v = pn.isDouble ? pn.d : static_cast<double>(pn.i);
        return Value(
            Number::floating(v, static_cast<int>(f.len) - static_cast<int>(f.dec) - 1, static_cast<int>(f.dec)));
    }
    if (pn.isDouble) return Value(Number::floating(pn.d, static_cast<int>(f.len), 0));
    return Value(Number::integer(pn.i, static_cast<int>(f.len)));
}

}  // namespace previous

// Equal in every part, the bits of a double included (0.0 and -0.0 differ).
::testing::AssertionResult sameNumber(const Value& got, const Value& want) {
    if (!got.isNumber() || !want.isNumber()) return ::testing::AssertionFailure() << "not a number";
    const Number& a = got.number();
    const Number& b = want.number();
    uint64_t da, db;
    std::memcpy(&da, &a.d, 8);
    std::memcpy(&db, &b.d, 8);
    if (a.isInteger == b.isInteger && a.i == b.i && da == db && a.width == b.width && a.decimals == b.decimals)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got {" << a.isInteger << ", " << a.i << ", " << a.d << ", " << a.width << ", "
                                         << a.decimals << "} want {" << b.isInteger << ", " << b.i << ", " << b.d
                                         << ", " << b.width << ", " << b.decimals << "}";
}

// The field's bytes sit inside a record, between other bytes, so that a read
// past either end of the field would see them.
::testing::AssertionResult readsAsOracle(const std::string& bytes, uint32_t dec, char neighbour) {
    FieldDesc f;
    f.type = 'N';
    f.len = static_cast<uint32_t>(bytes.size());
    f.dec = dec;
    f.offset = 9;
    f.read = FieldRead::Number;
    std::string rec(9, neighbour);
    rec += bytes;
    rec.append(9, neighbour);
    const Value want = oracleDecode(f, rec.data() + f.offset);
    auto r = sameNumber(previous::decodeNumberField(f, rec.data() + f.offset), want);
    if (r) r = sameNumber(decodeNumberField(f, rec.data() + f.offset), want);
    if (r) {
        bool ok = false;
        r = sameNumber(decodeField(f, rec.data(), TableKind::Standard, ok), want);
        if (r && !ok) r = ::testing::AssertionFailure() << "decodeField: no reading rule";
    }
    if (!r) r << " for \"" << bytes << "\" (len " << bytes.size() << ", dec " << dec << ")";
    return r;
}

TEST(NumberRead, EdgeFieldsReadAsTheOracle) {
    const char* const texts[] = {
        "", " ", "        ", "         ", "0", "-0", "+0", "-", "+", ".", "-.", " -.5", "  12.50", "12.", "1.2.3",
        "1,5", "  -42", "*****", " 12x34", "1e5", "       7", "        7", "       -7", "-2999993", "  -2999993",
        "-2499975.00", " 2500000.00", "123456789012345678", "999999999999999999", "9007199254740991",
        "9007199254740992", "9007199254740993", "-9007199254740993", "12345678901234567.8", "0.00000000000000001",
        "       .", "  +.", "1 2", "\x00" "5", "5\x00", "\xff\xfe", "3\x3a", "/9", "00000000000000012",
        "1234567890123456789", "  99999999999999999999", "-9223372036854775808", "1.0000000000000000001",
        "12345678", "123456789", "1234567.8", "12345678.9", ".12345678", "0.123456789", "99999999.99999999",
        "9007199.254740991", "900719925.4740992", "-.000000000000001", "  -2999993", "  -2500.00", "8.", "87654321.",
    };
    for (const char* t : texts) {
        const std::string bytes = std::string(t, std::strlen(t) ? std::strlen(t) : 0);
        for (uint32_t dec : {0u, 1u, 2u, 5u})
            for (char neighbour : {'7', ' ', '\0'}) EXPECT_TRUE(readsAsOracle(bytes, dec, neighbour));
    }
    // NUL bytes inside the field end the reading as any other byte does.
    EXPECT_TRUE(readsAsOracle(std::string("  12\0" "34", 7), 0, '9'));
    EXPECT_TRUE(readsAsOracle(std::string("\0\0\0\0\0\0\0\0\0" "1", 10), 2, '9'));
}

// Random fields of every width up to 24 (past the width of the usual path),
// with up to 9 decimals: from bytes that the rule treats each its own way,
// from any byte, and as this system writes numbers.
TEST(NumberRead, RandomFieldsReadAsTheOracle) {
    std::mt19937_64 rng(20270104);
    const std::string alphabet = std::string("0123456789      --++..,eE*x", 27) + std::string("\0\xff\x2f\x3a", 4);
    int failures = 0;
    for (int n = 0; n < 400000 && failures < 10; ++n) {
        const uint32_t len = 1 + static_cast<uint32_t>(rng() % 24);
        const uint32_t dec = static_cast<uint32_t>(rng() % 10);
        std::string bytes(len, ' ');
        const int style = static_cast<int>(rng() % 5);
        if (style == 0) {
            for (char& c : bytes) c = static_cast<char>(rng());
        } else if (style == 1) {
            for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
        } else {
            // right-aligned: blanks, a sign, digits, a point and digits, as files hold them
            std::string t;
            if (rng() % 3 == 0) t += (rng() % 2) ? '-' : '+';
            // digits of one kind now and then: zeros and nines at every
            // length try the edges of each eight digits read at once
            const char only = "x09"[rng() % 3];
            const auto digit = [&] { return only == 'x' ? static_cast<char>('0' + rng() % 10) : only; };
            const int intDigits = static_cast<int>(rng() % 19);
            for (int k = 0; k < intDigits; ++k) t += digit();
            if (style == 3) {
                t += '.';
                const int fracDigits = static_cast<int>(rng() % (rng() % 2 ? 8 : 18));
                for (int k = 0; k < fracDigits; ++k) t += digit();
            } else if (style == 4 && dec > 0) {
                // as this system writes a field with decimals: exactly `dec` of them
                t += '.';
                for (uint32_t k = 0; k < dec; ++k) t += digit();
            }
            if (rng() % 8 == 0 && !t.empty()) t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
            if (t.size() > len) t.resize(len);
            bytes.replace(len - t.size(), t.size(), t);
        }
        const auto r = readsAsOracle(bytes, dec, static_cast<char>('0' + rng() % 10));
        if (!r) ++failures;
        EXPECT_TRUE(r);
    }
}

// A "D" field reads as the calendar gives its date: every day of years 1 to
// 9999, and, for years around the leap rules' edges, every month and day
// from 00 to 99, with odd bytes in each place.
TEST(DateRead, StoredDaysAreTheCalendarsDays) {
    int wrong = 0;
    for (int32_t day = dayFromCalendar(1, 1, 1); day <= dayFromCalendar(9999, 12, 31) && wrong < 10; ++day) {
        const std::string ymd = ymdFromDay(day);
        if (storedDay(ymd.data()) != day) {
            ++wrong;
            ADD_FAILURE() << ymd << " read as " << storedDay(ymd.data()) << ", not " << day;
        }
    }
    for (const char* year : {"0000", "0001", "1900", "2000", "2024", "2100", "9999"}) {
        for (int md = 0; md < 10000; ++md) {
            char b[9];
            std::snprintf(b, sizeof b, "%s%04d", year, md);
            const auto want = dayFromYmd(std::string_view(b, 8));
            EXPECT_EQ(storedDay(b), want ? *want : 0) << b;
            EXPECT_EQ(isStoredDate(b), want.has_value()) << b;
        }
    }
    for (const char* odd : {"2024 101", "2024-1-1", "20240:01", "2024010/", "\x00\x00\x00\x00\x00\x00\x00\x00",
                            "        ", "2024\xff" "101", "99991232", "20230229"})
        EXPECT_EQ(storedDay(odd), 0) << odd;
}

}  // namespace
}  // namespace pelorix
