// N/F formatting (Writing a field, step 5) and N reading (Reading a field).
#include "table/field_codec.h"
#include "table_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace pelorix::tabletest {
namespace {

// Numbers are turned into fixed-width field text and back, first by calling the formatting and
// parsing functions directly, then through a table on disk. A formatter fills exactly len
// characters, right-aligned, and returns whether the value fitted; when it did not, the field is
// all asterisks. The buffers start out filled with question marks, so a character the formatter
// left alone shows up in the comparison. Where two ways lead to the same text, random input is run
// through both and the results must be equal.
std::string fmtNum(const Number& n, uint32_t len, uint32_t dec, bool* fits = nullptr) {
    std::string out(len, '?');
    const bool ok = formatNumber(n, len, dec, out.data());
    if (fits) *fits = ok;
    return out;
}
std::string fmtD(double d, uint32_t len, uint32_t dec, bool* fits = nullptr) {
    return fmtNum(Number::floating(d), len, dec, fits);
}
std::string fmtI(int64_t i, uint32_t len, uint32_t dec, bool* fits = nullptr) {
    return fmtNum(Number::integer(i), len, dec, fits);
}

struct Case {
    double value;
    uint32_t len, dec;
    const char* want;  // nullptr: does not fit
};

// Decimal text as a server sends it is written digit for digit: no
// 16-digit limit, no trip through a double.
TEST(NumberFormat, DecimalTextKeepsEveryDigit) {
    // The texts pass through as digits, so 19 and 20 digit values survive whole. Rounding is half
    // away from zero, a result of zero loses its minus, and text that is no number gives zero.
    // When the room is one character short, the 0 before the point is dropped: 0.50 in 3,2 becomes
    // ".50", but -0.50 in 4,2 does not fit.
    const struct {
        const char* text;
        uint32_t len, dec;
        const char* want;  // nullptr: does not fit
    } cases[] = {
        {"1234567890123456789", 19, 0, "1234567890123456789"},
        {"-9223372036854775808", 20, 0, "-9223372036854775808"},
        {"18446744073709551615", 20, 0, "18446744073709551615"},
        {"123456789012345.67", 19, 2, " 123456789012345.67"},
        {"123456789012345.675", 19, 2, " 123456789012345.68"},  // half away from zero on the last decimal
        {"-123456789012345.675", 19, 2, "-123456789012345.68"},
        {"0.000000000000000000000000000001", 19, 17, "0.00000000000000000"},
        {"1.999999999999999999995", 19, 17, "2.00000000000000000"},
        {"12,5", 5, 1, " 12.5"},
        {"1.5E+02", 6, 1, " 150.0"},
        {"1.5e-02", 6, 3, " 0.015"},
        {"1e20", 21, 0, "100000000000000000000"},
        {"1e20", 18, 6, nullptr},
        {"-0.00", 5, 2, " 0.00"},
        {"0", 4, 0, "   0"},
        {"", 4, 1, " 0.0"},
        {"abc", 3, 0, "  0"},
        {"00042.50", 6, 1, "  42.5"},
        {"123456", 5, 0, nullptr},
        {"0.5", 3, 0, "  1"},
        {"-0.4", 3, 0, "  0"},
        // the shapes most values come in, at the edges of their fields
        {"-0", 2, 0, " 0"},
        {"-0.50", 5, 2, "-0.50"},
        {"-0.50", 4, 2, nullptr},
        {"0.50", 3, 2, ".50"},
        {"-12", 6, 2, "-12.00"},
        {"123.", 3, 0, "123"},
        {"000", 2, 0, " 0"},
        {"99.9", 5, 2, "99.90"},
        {"-99.9", 5, 2, nullptr},
    };
    for (const auto& c : cases) {
        std::string out(c.len, '?');
        const bool fits = formatDecimalText(c.text, c.len, c.dec, out.data());
        if (c.want) {
            EXPECT_TRUE(fits) << c.text;
            EXPECT_EQ(out, c.want) << c.text;
        } else {
            EXPECT_FALSE(fits) << c.text;
            EXPECT_EQ(out, std::string(c.len, '*')) << c.text;
        }
    }
}

// The quick way for the usual shapes of text must write what the general
// way writes for the same value: the text with "e0" appended always takes
// the general way. Texts of every length around the word sizes the quick
// way reads, with signs, points and stray characters anywhere.
TEST(NumberFormat, DecimalTextQuickWayMatchesTheGeneralWay) {
    std::mt19937 rng(20261214);
    const auto someChar = [&] {
        const unsigned r = rng() % 100;
        // Besides: the neighbours of the digits, and the digits with the high bit set.
        if (r == 99) return "/:\xB0\xB9"[rng() % 4];
        return r < 85 ? static_cast<char>('0' + r % 10) : r < 93 ? '.' : r < 97 ? '-' : r < 98 ? 'x' : ' ';
    };
    for (int round = 0; round < 200000; ++round) {
        const size_t n = 1 + rng() % 20;
        std::string text;
        for (size_t k = 0; k < n; ++k) text += someChar();
        const uint32_t len = 1 + rng() % 22;
        const uint32_t dec = rng() % 4 == 0 ? 0 : rng() % std::min<uint32_t>(len, 6);
        std::string quick(len, '?'), general(len, '?');
        const bool quickFits = formatDecimalText(text, len, dec, quick.data());
        const bool generalFits = formatDecimalText(text + "e0", len, dec, general.data());
        ASSERT_EQ(quickFits, generalFits) << '"' << text << "\" " << len << "," << dec;
        ASSERT_EQ(quick, general) << '"' << text << "\" " << len << "," << dec;
    }
}

// A number a backend holds in binary form (an integer and its decimal
// places) is written as its decimal text would be: the text printed here,
// with a leading "0." below one and a "-" for negatives, is the reference.
TEST(NumberFormat, ScaledIntegerWritesWhatItsDecimalTextWrites) {
    std::mt19937_64 rng(20261215);
    const uint64_t edges[] = {0, 1, 5, 9, 10, 99, 100, 32767, 32768, 999999999999999999ULL,
                              (uint64_t{1} << 63) - 1, uint64_t{1} << 63, UINT64_MAX};
    for (int round = 0; round < 200000; ++round) {
        // The first 52 rounds go through the 13 edge values four times, each time with other signs
        // and widths. After that the random shift of 0 to 63 bits spreads the magnitudes over
        // short and long numbers, where unshifted values would nearly all have 19 or 20 digits.
        const uint64_t magnitude = round < 13 * 4 ? edges[round % 13] : rng() >> (rng() % 64);
        const bool negative = rng() % 2 == 0;
        const uint32_t decimals = rng() % 20;
        const uint32_t len = 1 + rng() % 24;
        const uint32_t dec = rng() % 3 == 0 ? 0 : rng() % std::min<uint32_t>(len, 12);
        std::string digits = std::to_string(magnitude);
        // At least one digit must remain before the point. Magnitude 5 with 2 decimals is padded
        // to "005", which the next lines split into "0" and "05", giving "0.05".
        if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
        // A negative zero is possible here and gives a text such as "-0"; the sign has to vanish
        // on both sides.
        std::string text = (negative ? "-" : "") + digits.substr(0, digits.size() - decimals);
        if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
        std::string want(len, '?'), got(len, '?');
        const bool wantFits = formatDecimalText(text, len, dec, want.data());
        const bool gotFits = formatScaledInteger(negative, magnitude, decimals, len, dec, got.data());
        ASSERT_EQ(gotFits, wantFits) << text << " " << len << "," << dec;
        ASSERT_EQ(got, want) << text << " " << len << "," << dec;
    }
}

TEST(NumberFormat, Table) {
    // A double is taken at no more than 16 significant digits before it is rounded to the field's
    // decimals. This is what makes 1.005 come out as 1.01: the stored double lies just below, but
    // its 16 digits are 1.005000000000000, a true half. The same limit turns 123456789012345678
    // into 123456789012345700. Rounding can also add a digit: 9.99 with one decimal needs four
    // characters for "10.0", and -9.5 without decimals would need three for "-10".
    const Case cases[] = {
        {12.5, 6, 2, " 12.50"},
        {-0.5, 5, 1, " -0.5"},
        {1234.567, 7, 2, "1234.57"},
        {1234.567, 6, 2, nullptr},
        {1234.565, 7, 2, "1234.57"},     // decimal-correct: the double is 1234.56499999...
        {1.005, 4, 2, "1.01"},           // 1.00499999999999989...
        {2.675, 5, 2, " 2.68"},          // 2.67499999999999982...
        {-2.675, 5, 2, "-2.68"},
        {0.125, 5, 2, " 0.13"},
        {-0.125, 5, 2, "-0.13"},
        {0.0, 5, 2, " 0.00"},
        {-0.004, 5, 2, " 0.00"},         // rounds to zero: no sign
        {-0.005, 5, 2, "-0.01"},
        {0.5, 3, 0, "  1"},
        {-0.5, 3, 0, " -1"},
        {-0.4, 3, 0, "  0"},
        {1.5, 1, 0, "2"},
        {9.99, 4, 1, "10.0"},
        {99.99, 4, 1, nullptr},
        {-9.5, 2, 0, nullptr},            // "-10"
        {-9.4, 2, 0, "-9"},
        {123456789.0, 9, 0, "123456789"},
        {123456789.0, 8, 0, nullptr},
        {0.1 + 0.2, 20, 18, "0.300000000000000000"},  // at most 16 significant digits
        {1e20, 25, 0, "    100000000000000000000"},
        {123456789012345678.0, 20, 0, "  123456789012345700"},
        {1234567.891, 12, 4, "1234567.8910"},
        {-1234567.891, 12, 4, nullptr},
        {0.5, 3, 2, ".50"},               // no room for the 0 before the point
        {1.0, 2, 2, nullptr},
        {3.14159, 10, 0, "         3"},
        {1e-30, 6, 3, " 0.000"},
        {5e-4, 6, 3, " 0.001"},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of what the fitting rows expect, so the formatter must have
        // reported success.
        bool fits = false;
        const std::string got = fmtD(c.value, c.len, c.dec, &fits);
        if (c.want) {
            EXPECT_TRUE(fits) << c.value << " N" << c.len << "." << c.dec;
            EXPECT_EQ(got, c.want) << c.value << " N" << c.len << "." << c.dec;
        } else {
            EXPECT_FALSE(fits) << c.value << " N" << c.len << "." << c.dec << " got " << got;
            EXPECT_EQ(got, std::string(c.len, '*'));
        }
    }
}

TEST(NumberFormat, Integers) {
    EXPECT_EQ(fmtI(42, 5, 0), "   42");
    // Two decimals are added even to an integer, so "-42.00" needs six characters and five are too
    // few.
    EXPECT_EQ(fmtI(-42, 5, 2), "*****");
    EXPECT_EQ(fmtI(-42, 6, 2), "-42.00");
    EXPECT_EQ(fmtI(0, 3, 0), "  0");
    // Integers follow the 16-digit limit too: 9223372036854775808 is rounded to 9223372036854776
    // and filled up with three zeros. The same digits given as decimal text are kept whole.
    EXPECT_EQ(fmtI(INT64_MIN, 25, 0), "     -9223372036854776000");
    EXPECT_EQ(fmtI(1234567890123456789, 20, 0), " 1234567890123457000");
    EXPECT_EQ(fmtI(999999, 6, 0), "999999");
    EXPECT_EQ(fmtI(1000000, 6, 0), "******");
}

TEST(NumberFormat, NotFiniteDoesNotFit) {
    // Set to true so that the first call has to clear it.
    bool fits = true;
    EXPECT_EQ(fmtD(std::nan(""), 5, 0, &fits), "*****");
    EXPECT_FALSE(fits);
    EXPECT_EQ(fmtD(INFINITY, 5, 0, &fits), "*****");
    EXPECT_FALSE(fits);
}

TEST(NumberFormat, ManyDecimalsAreExact) {
    // k/100 for every k: the stored text is the decimal the value was meant to be
    for (int k = -20000; k <= 20000; ++k) {
        const double v = k / 100.0;
        char buf[16];
        // The sign is printed apart from the whole part, because that part can be zero: for k = -5
        // the pieces are "-", 0 and 05, giving "-0.05".
        std::snprintf(buf, sizeof buf, "%s%d.%02d", k < 0 ? "-" : "", std::abs(k) / 100, std::abs(k) % 100);
        std::string want(buf);
        if (want == "-0.00") want = "0.00";
        // The longest text, "-200.00", has seven characters, so the padding to the field width of
        // 9 is at least two blanks.
        want = std::string(9 - want.size(), ' ') + want;
        ASSERT_EQ(fmtD(v, 9, 2), want) << k;
    }
    // k/1000 rounded to two decimals: half away from zero on the decimal digit
    for (int k = 0; k <= 20000; ++k) {
        const double v = k / 1000.0;
        // Integer arithmetic gives a reference free of binary fractions: k = 1005 gives 1010 / 10
        // = 101, printed as "1.01", and k = 1004 gives 100, printed as "1.00".
        const int r = (k + 5) / 10;  // exact decimal half-up for non-negative
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d.%02d", r / 100, r % 100);
        std::string want(buf);
        want = std::string(9 - want.size(), ' ') + want;
        ASSERT_EQ(fmtD(v, 9, 2), want) << k;
    }
}

TEST(NumberParse, ReadingRule) {
    auto p = parseNumberText("   12.50");
    EXPECT_TRUE(p.isDouble);
    EXPECT_DOUBLE_EQ(p.d, 12.5);
    // Without a point the result is an integer in p.i; a point moves it to p.d and sets isDouble.
    p = parseNumberText("  -42");
    EXPECT_FALSE(p.isDouble);
    EXPECT_EQ(p.i, -42);
    p = parseNumberText("     ");
    EXPECT_FALSE(p.isDouble);
    EXPECT_EQ(p.i, 0);
    // Reading ends at the first character that cannot belong to the number, and what came before
    // it counts.
    p = parseNumberText(" 12x34");
    EXPECT_EQ(p.i, 12);
    // Digits beyond the 64-bit range are not cut or wrapped; the value becomes a double instead.
    p = parseNumberText("99999999999999999999");  // does not fit 64 bits
    EXPECT_TRUE(p.isDouble);
    EXPECT_DOUBLE_EQ(p.d, 1e20);
    // The lowest 64-bit value still is an integer, although its digits without the sign exceed
    // INT64_MAX.
    p = parseNumberText("-9223372036854775808");
    EXPECT_FALSE(p.isDouble);
    EXPECT_EQ(p.i, INT64_MIN);
    // A field filled with asterisks after an overflow reads as zero.
    p = parseNumberText("*****");
    EXPECT_EQ(p.i, 0);
    p = parseNumberText(" -.5");
    EXPECT_TRUE(p.isDouble);
    EXPECT_DOUBLE_EQ(p.d, -0.5);
    p = parseNumberText("+7");
    EXPECT_EQ(p.i, 7);
}

using NumberFieldTest = TableTest;

TEST_F(NumberFieldTest, PutAndGetThroughTheTable) {
    ASSERT_TRUE(DBCREATE("n", structure({field("A", "N", 6, 2), field("B", "N", 5, 1), field("C", "N", 7, 2),
                                         field("D", "N", 6, 2), field("E", "N", 10, 0), field("F", "F", 8, 3)}),
                         "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "n"));
    ASSERT_TRUE(DBAPPEND());
    EXPECT_TRUE(FIELDPUT(1, num(12.5)).isNumber());
    EXPECT_TRUE(FIELDPUT(2, num(-0.5)).isNumber());
    EXPECT_TRUE(FIELDPUT(3, num(1234.567)).isNumber());
    EXPECT_TRUE(errors.empty());
    // Rounded to two decimals the value is "1234.57", seven characters for a field of six. The
    // call returns nil and raises one error, yet the field does change: it is filled with
    // asterisks, as the record bytes below show.
    EXPECT_TRUE(FIELDPUT(4, num(1234.567)).isNil());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].subsystem, "DBFCDX");
    EXPECT_EQ(errors[0].genCode, 34);
    EXPECT_EQ(errors[0].description, "Data width error");
    EXPECT_EQ(errors[0].subCode, 1021);
    EXPECT_EQ(errors[0].operation, "D");
    EXPECT_FALSE(errors[0].canRetry);
    EXPECT_TRUE(errors[0].canDefault);
    FIELDPUT(5, inum(-123456789));
    FIELDPUT(6, inum(7));
    const std::string rec(dbRecordBytes());
    // The leading blank is the deletion mark; the six fields follow with nothing between them.
    EXPECT_EQ(rec, " " + std::string(" 12.50") + " -0.5" + "1234.57" + "******" + "-123456789" + "   7.000");
    // reading: floating with width length - dec - 1, integers with width length
    Value a = FIELDGET(1);
    ASSERT_TRUE(a.isNumber());
    EXPECT_FALSE(a.number().isInteger);
    EXPECT_DOUBLE_EQ(a.number().d, 12.5);
    // The width counts only the places before the point: 6 - 2 - 1 = 3.
    EXPECT_EQ(a.number().width, 3);
    EXPECT_EQ(a.number().decimals, 2);
    Value d = FIELDGET(4);
    EXPECT_DOUBLE_EQ(d.toDouble(), 0.0);
    Value e = FIELDGET(5);
    EXPECT_TRUE(e.number().isInteger);
    EXPECT_EQ(e.number().i, -123456789);
    EXPECT_EQ(e.number().width, 10);
    EXPECT_EQ(e.number().decimals, 0);
    // a wrong kind of value leaves the field unchanged
    errors.clear();
    // Unlike a number that is too wide, a value of the wrong type is refused before anything is
    // written, so the old number is still there afterwards.
    EXPECT_TRUE(FIELDPUT(5, "text").isNil());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 33);
    EXPECT_EQ(errors[0].subCode, 1020);
    EXPECT_EQ(FIELDGET(5).toInt(), -123456789);
}

TEST_F(NumberFieldTest, PointInFieldWithoutDecimalsReadsAsFloating) {
    // The file is built by hand because a field without decimals would be written without a point.
    // Each record is a blank mark and six characters, hence the length of 7.
    writeFile(path("pt.dbf"), tableFile(0x03, {descriptor("N", 'N', 6)}, 7, {"   1.25", "     17"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "pt"));
    Value v = FIELDGET(1);
    EXPECT_FALSE(v.number().isInteger);
    EXPECT_DOUBLE_EQ(v.number().d, 1.25);
    // The width follows the declared decimals, here 0, and not the point found in the text, so
    // nothing is subtracted.
    EXPECT_EQ(v.number().width, 6);
    DBSKIP();
    v = FIELDGET(1);
    EXPECT_TRUE(v.number().isInteger);
    EXPECT_EQ(v.number().i, 17);
}

}  // namespace
}  // namespace pelorix::tabletest

namespace pelorix::tabletest {
namespace {

// The fast reading path of narrow N fields agrees with the general reading rule.
TEST_F(NumberFieldTest, NarrowFieldsReadLikeTheGeneralRule) {
    const char* texts[] = {"        ", "       0", "  -12.50", "   +7   ", "  12x34 ", "     1.", "      .5",
                           "  -.    ", "-       ", "99999999", "1.234567", " - 5    ", "  1 2   ", "*******",
                           "9007199254740993"};  // the last one is cut to the field width
    // Each text is read twice, since declared decimals make even "       0" a floating value while
    // without them the text itself decides.
    for (int dec : {0, 2}) {
        std::vector<std::string> recs;
        // Each record is a blank mark plus exactly 8 characters: longer texts are cut, so the last
        // one becomes "90071992", and shorter ones are filled with blanks on the right.
        for (const char* t : texts) recs.push_back(" " + std::string(t).substr(0, 8) + std::string(8 - std::min<size_t>(8, std::strlen(t)), ' '));
        writeFile(path("rd.dbf"), tableFile(0x03, {descriptor("N", 'N', 8, static_cast<uint8_t>(dec))}, 9, recs));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rd"));
        size_t k = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(), ++k) {
            const std::string text(dbFieldBytes(1));
            // The text is taken from the record as stored, so both readings start from the same
            // characters.
            const ParsedNumber pn = parseNumberText(text);
            const Value v = FIELDGET(1);
            ASSERT_TRUE(v.isNumber()) << text;
            const bool floating = dec > 0 || pn.isDouble;
            EXPECT_EQ(!v.number().isInteger, floating) << "[" << text << "] dec " << dec;
            // The doubles are compared exactly, not within a tolerance: both ways must round to
            // the same bits.
            if (floating) EXPECT_EQ(v.number().d, pn.isDouble ? pn.d : static_cast<double>(pn.i)) << text;
            else EXPECT_EQ(v.number().i, pn.i) << text;
            EXPECT_EQ(v.number().width, dec > 0 ? 8 - dec - 1 : 8) << text;
            EXPECT_EQ(v.number().decimals, dec) << text;
        }
        // Shows that the loop visited every record; a walk that ended early would otherwise pass
        // unnoticed.
        EXPECT_EQ(k, std::size(texts));
        // The next round writes and opens a file of the same name, so the area is closed first.
        DBCLOSEAREA();
    }
}

}  // namespace
}  // namespace pelorix::tabletest
