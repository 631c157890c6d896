/*
 * Checks the two texts made from a table cell, the aligned one for the viewer and the one for CSV,
 * against tables of expected results. A value and its CellField go through cellText and csvText
 * side by side, and then wide values are measured against cellWidth, so that texts and columns
 * agree. Quoting is separate from csvText and tested through csvQuote; cellFieldFromStructure
 * builds the CellField from a structure entry.
 */
#include "app/cell_display.h"

#include "base/day_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace pelorix {
namespace {

Value dateOf(int y, unsigned m, unsigned d) { return Value(Date{dayFromCalendar(y, m, d)}); }
// The time part counts milliseconds from midnight: 3723004 is 1 h, 2 min, 3 s and 4 ms, and only
// the CSV text shows the last 4.
Value dateTimeOf(int y, unsigned m, unsigned d, int millis) {
    return Value(DateTime{dayFromCalendar(y, m, d), millis});
}

// One row feeds both functions. The csv text is the one before quoting, so a memo with commas and
// quotes is expected unchanged.
struct Case {
    const char* what;
    CellField field;
    Value value;
    std::string viewer;
    std::string csv;
};

TEST(CellDisplay, ViewerAndCsvTextPerFieldType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"C as stored / trimmed", {'C', 6, 0}, Value("ab c  "), "ab c  ", "ab c"},
        {"C leading blanks kept", {'C', 4, 0}, Value("  x "), "  x ", "  x"},
        {"N integer", {'N', 5, 0}, Value(Number::integer(42, 5)), "   42", "42"},
        {"N negative decimals", {'N', 7, 2}, Value(Number::floating(-3.5, 4, 2)), "  -3.50", "-3.50"},
        {"N fraction only", {'N', 5, 2}, Value(Number::floating(0.25, 2, 2)), " 0.25", "0.25"},
        {"N zero keeps no sign", {'N', 6, 1}, Value(Number::floating(-0.0, 4, 1)), "   0.0", "0.0"},
        {"N drops zero before point", {'N', 3, 2}, Value(Number::floating(0.5, 0, 2)), ".50", "0.50"},
        {"N too wide shows stars", {'N', 4, 0}, Value(Number::integer(123456)), "****", "123456"},
        {"N beyond 64 bits", {'N', 22, 0}, Value(Number::floating(1e20, 22, 0)), " 100000000000000000000",
         "100000000000000000000"},
        {"D", {'D', 8, 0}, dateOf(2024, 3, 4), "03/04/24", "2024-03-04"},
        {"D year 1900", {'D', 8, 0}, dateOf(1900, 12, 31), "12/31/00", "1900-12-31"},
        {"D empty", {'D', 8, 0}, Value(Date{0}), "  /  /  ", ""},
        {"D beyond year 9999", {'D', 4, 0}, Value(Date{std::numeric_limits<int32_t>::max()}), "?\?/?\?/?\?", ""},
        {"L true", {'L', 1, 0}, Value(true), "T", "T"},
        {"L false", {'L', 1, 0}, Value(false), "F", "F"},
        {"M empty", {'M', 10, 0}, Value(""), "<texto>", ""},
        {"M text", {'M', 10, 0}, Value("a,\"b\"\nc"), "<TEXTO>", "a,\"b\"\nc"},
        {"M unread", {'M', 10, 0}, Value(), "<texto>", ""},
        {"M logical value", {'M', 4, 0}, Value(true), "<TEXTO>", "T"},
        {"G binary memo", {'G', 10, 0}, Value("\x01\x02"), "<TEXTO>", "\x01\x02"},
        {"I", {'I', 4, 0}, Value(Number::integer(-7, 11)), "         -7", "-7"},
        {"I with decimals", {'I', 4, 2}, Value(Number::floating(12.34, 0, 2)), "       12.34", "12.34"},
        {"+", {'+', 4, 0}, Value(Number::integer(3, 10)), "          3", "3"},
        {"B with decimals", {'B', 8, 3}, Value(Number::floating(2.5, 0, 3)), "               2.500", "2.500"},
        {"B without decimals", {'B', 8, 0}, Value(Number::floating(0.1, 0, 0)), "                 0.1", "0.1"},
        {"B huge", {'B', 8, 2}, Value(Number::floating(1e300, 0, 2)), "              1e+300", "1e+300"},
        {"B not a number", {'B', 8, 0}, Value(Number::floating(nan, 0, 0)), "                 nan", "nan"},
        {"T", {'T', 8, 0}, dateTimeOf(2023, 1, 2, 3723004), "01/02/23 01:02:03", "2023-01-02 01:02:03.004"},
        {"T empty", {'T', 8, 0}, Value(DateTime{0, 0}), std::string(17, ' '), ""},
        {"T time only", {'T', 4, 0}, Value(DateTime{0, 45296789}), "12:34:56", "12:34:56.789"},
        {"@", {'@', 8, 0}, dateTimeOf(2000, 2, 29, 0), "02/29/00 00:00:00", "2000-02-29 00:00:00.000"},
        {"Q without padding zeros", {'Q', 5, 0}, Value(std::string("ab\0\0\0", 5)), "ab", "ab"},
        {"wrong kind for the field", {'N', 5, 0}, Value("12"), "12", "12"},
        {"no value", {'C', 3, 0}, Value(), "", ""},
        {"V holding a date", {'V', 3, 0}, dateOf(2020, 5, 6), "05/06/20", "2020-05-06"},
        {"unknown type", {'U', 0, 0}, Value(Number::floating(1.5, 0, 1)), "1.5", "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cellText(c.field, c.value), c.viewer);
        EXPECT_EQ(csvText(c.field, c.value), c.csv);
    }
}

// The integer rows use limits of their byte size. The four-byte minimum -2147483648 takes 11
// characters and, with two decimals, -21474836.48 takes 12, so the width must leave room for the
// point.
TEST(CellDisplay, CellWidthHoldsEveryViewerText) {
    struct W {
        CellField field;
        Value widest;
    };
    const std::vector<W> cases{
        {{'N', 10, 2}, Value(Number::floating(-99999.99, 7, 2))},
        {{'I', 1, 0}, Value(Number::integer(-128))},
        {{'I', 2, 0}, Value(Number::integer(-32768))},
        {{'I', 4, 0}, Value(Number::integer(std::numeric_limits<int32_t>::min()))},
        {{'I', 8, 0}, Value(Number::integer(std::numeric_limits<int64_t>::min()))},
        {{'I', 1, 5}, Value(Number::floating(-0.00128, 0, 5))},
        {{'I', 4, 2}, Value(Number::floating(-21474836.48, 0, 2))},
        {{'+', 4, 0}, Value(Number::integer(std::numeric_limits<int32_t>::min()))},
        {{'^', 8, 0}, Value(Number::integer(std::numeric_limits<int64_t>::max()))},
        {{'D', 8, 0}, dateOf(2024, 12, 31)},
        {{'T', 8, 0}, dateTimeOf(2024, 12, 31, 86399999)},
        {{'T', 4, 0}, Value(DateTime{0, 86399999})},
        {{'M', 10, 0}, Value("long memo text")},
        {{'L', 1, 0}, Value(true)},
    };
    for (const W& c : cases) {
        // The label leaves out the decimals, so two rows trace as I4.
        SCOPED_TRACE(std::string(1, c.field.type) + std::to_string(c.field.len));
        EXPECT_EQ(static_cast<int>(cellText(c.field, c.widest).size()), cellWidth(c.field));
    }
}

// A comma, quote, line feed or carriage return makes the field quoted; outer blanks do not. Inner
// quotes are doubled, so a lone quote becomes four: opening, doubled pair, closing.
TEST(CellDisplay, CsvQuotingFollowsRfc4180) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"", ""},
        {" spaced ", " spaced "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csvQuote(in), out) << in;
}

// The entry holds name, type, length and decimals, and a fifth item does no harm. A value that is
// no list gives type U, which the display functions still accept.
TEST(CellDisplay, FieldFromStructureEntry) {
    const CellField f = cellFieldFromStructure(Value(List{Value("QTY"), Value("N"), Value(8), Value(2), Value(0)}));
    EXPECT_EQ(f.type, 'N');
    EXPECT_EQ(f.len, 8);
    EXPECT_EQ(f.dec, 2);
    EXPECT_EQ(cellFieldFromStructure(Value("QTY")).type, 'U');
    EXPECT_EQ(cellFieldFromStructure(Value(List{Value("X"), Value(""), Value(1), Value(0)})).type, 'U');
}

}  // namespace
}  // namespace pelorix
