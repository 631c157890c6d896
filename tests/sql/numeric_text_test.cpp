/*
 * Checks the reading of server number texts into a Number, given the column's length and decimals.
 * Each table row runs as its own test, and a separate test covers integer precision that a double
 * cannot show.
 */
#include "sql/numeric_text.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace {

struct NumCase {
    const char* text;
    int len, dec;
    bool isInteger;
    double value;
    // Places before the decimal point: len itself without decimals, otherwise len - dec - 1, so 12
    // and 2 give 9.
    int width;
};

// GoogleTest finds this by argument-dependent lookup and shows the text instead of the raw bytes
// of the struct.
void PrintTo(const NumCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumericText : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumericText, Reads) {
    const NumCase& c = GetParam();
    Number n = numericFromText(c.text, c.len, c.dec);
    EXPECT_EQ(n.isInteger, c.isInteger) << c.text;
    EXPECT_DOUBLE_EQ(n.asDouble(), c.value) << c.text;
    EXPECT_EQ(n.width, c.width) << c.text;
    EXPECT_EQ(n.decimals, c.dec) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, NumericText,
    ::testing::Values(NumCase{"150", 11, 0, true, 150, 11}, NumCase{"-42", 11, 0, true, -42, 11},
                      NumCase{"12.50", 12, 2, false, 12.5, 9}, NumCase{"12,5", 12, 2, false, 12.5, 9},
                      NumCase{"1.5E+02", 18, 6, false, 150, 11}, NumCase{"1.5E-02", 18, 6, false, 0.015, 11},
                      // A lower-case exponent reads like an upper-case one.
                      NumCase{"1.5e-02", 18, 6, false, 0.015, 11}, NumCase{"1e+20", 18, 6, false, 1e20, 11},
                      NumCase{"1e20", 18, 6, false, 1e20, 11}, NumCase{"-2.5e3", 18, 6, false, -2500, 11},
                      // Reading stops at the first character that is no part of a number.
                      NumCase{"  7abc", 4, 0, true, 7, 4}, NumCase{"abc", 4, 0, true, 0, 4},
                      NumCase{"", 4, 0, true, 0, 4}, NumCase{".5", 5, 1, false, 0.5, 3},
                      // Beyond 64 bits an integer text becomes a floating number.
                      NumCase{"18446744073709551615", 20, 0, false, 18446744073709551615.0, 20},
                      NumCase{"-9223372036854775808", 20, 0, true, -9223372036854775807.0 - 1, 20}));

TEST(NumericTextExact, KeepsIntegersExact) {
    // As doubles, 9223372036854775807 and 9223372036854775808 are equal, so the integer member
    // itself is compared.
    Number n = numericFromText("9223372036854775807", 20, 0);
    ASSERT_TRUE(n.isInteger);
    EXPECT_EQ(n.i, 9223372036854775807LL);
}

}  // namespace
