// The one write path of an exported value: cells in text or binary form put
// into fields of each type, with what each put reports.
#include "base/day_number.h"
#include "sql/column_put.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorix;

namespace {

// One put and what it must leave behind. The cases are filled by position, so a member moved or
// inserted here shifts the meaning of each row in the table below.
struct Case {
    const char* what;
    // Also decides the memo flag of the field: only 'M' sets it.
    char type;
    // The width counts sign and decimal point: -12.345 into width 6 with 1 decimal becomes "
    // -12.3", one blank and five characters.
    uint32_t len, dec;
    // Picks the put function and says how text is read. Cells in binary form go through the same
    // function, so a scaled integer can stand beside Decimal and a day beside IsoDate.
    TextRule rule;
    CellValue cell;
    PutResult result;
    // Exactly `len` bytes, padding included. Dots are the filler laid down before the put, so a
    // field of dots means that the put refused the cell and wrote nothing; a number too wide
    // leaves asterisks instead.
    std::string field;  // the field's bytes after the put
    // True where a logical field took a value other than 0 or 1, as 7 stored as T or -1 stored as
    // F. The result is still Ok then, so this flag alone tells of the change. Rounding a number or
    // cutting a timestamp does not set it.
    bool coerced;
};

TEST(ColumnPut, CellsOfEveryFormGoIntoTheirField) {
    const int32_t leapDay = dayFromCalendar(2024, 2, 29);
    const int32_t mayDay = dayFromCalendar(2011, 5, 3);
    // Times count ten-thousandths of a second since midnight: 29109 seconds give 291090000, and
    // the 500 added is .0500. Each part here has a leading zero, which the written text must keep.
    const uint32_t morning = (8 * 3600 + 5 * 60 + 9) * 10000 + 500;     // 08:05:09.0500
    const uint32_t forenoon = (10 * 3600 + 20 * 60 + 30) * 10000 + 1234;  // 10:20:30.1234
    // Years past 9999 end differently by form: a day leaves a blank date and reports Ok, while a
    // timestamp is refused with TypeError and its field stays as it was.
    const Case cases[] = {
        {"integer", 'N', 6, 0, TextRule::None, CellValue::ofInteger(-42), PutResult::Ok, "   -42", false},
        {"scaled, rounded half away", 'N', 6, 1, TextRule::Decimal, CellValue::ofInteger(-12345, 3), PutResult::Ok,
         " -12.3", false},
        {"scaled up to the field", 'N', 8, 3, TextRule::None, CellValue::ofInteger(5, 1), PutResult::Ok, "   0.500",
         false},
        {"too wide", 'N', 3, 0, TextRule::None, CellValue::ofInteger(1000), PutResult::WidthError, "***", false},
        {"largest unsigned", 'N', 20, 0, TextRule::None, CellValue::ofUnsigned(UINT64_MAX), PutResult::Ok,
         "18446744073709551615", false},
        {"smallest int64", 'N', 20, 0, TextRule::None, CellValue::ofInteger(INT64_MIN), PutResult::Ok,
         "-9223372036854775808", false},
        {"one is true", 'L', 1, 0, TextRule::None, CellValue::ofInteger(1), PutResult::Ok, "T", false},
        {"scaled one is true", 'L', 1, 0, TextRule::None, CellValue::ofInteger(100, 2), PutResult::Ok, "T", false},
        {"zero is false", 'L', 1, 0, TextRule::None, CellValue::ofInteger(0), PutResult::Ok, "F", false},
        {"above one is true, coerced", 'L', 1, 0, TextRule::None, CellValue::ofInteger(7), PutResult::Ok, "T", true},
        {"negative is false, coerced", 'L', 1, 0, TextRule::None, CellValue::ofInteger(-1), PutResult::Ok, "F", true},
        {"day", 'D', 8, 0, TextRule::IsoDate, CellValue::ofDay(leapDay), PutResult::Ok, "20240229", false},
        {"day past 9999", 'D', 8, 0, TextRule::None, CellValue::ofDay(dayFromCalendar(10000, 1, 1)), PutResult::Ok,
         "        ", false},
        {"no day", 'D', 8, 0, TextRule::None, CellValue::ofDay(0), PutResult::Ok, "        ", false},
        {"NULL of a binary column: 0", 'N', 4, 1, TextRule::None, CellValue::ofText(""), PutResult::Ok, " 0.0", false},
        {"NULL of a binary column: false", 'L', 1, 0, TextRule::None, CellValue::ofText(""), PutResult::Ok, "F",
         false},
        {"NULL of a binary column: empty date", 'D', 8, 0, TextRule::None, CellValue::ofText(""), PutResult::Ok,
         "        ", false},
        {"text where only binary is read", 'N', 4, 0, TextRule::None, CellValue::ofText("12"), PutResult::TypeError,
         "....", false},
        {"number into characters", 'C', 4, 0, TextRule::Chars, CellValue::ofInteger(12), PutResult::TypeError, "....",
         false},
        {"text by its rule", 'N', 5, 2, TextRule::Decimal, CellValue::ofText("1.005"), PutResult::Ok, " 1.01", false},
        {"NULL text of a decimal column: 0", 'N', 4, 1, TextRule::Decimal, CellValue::ofText(""), PutResult::Ok,
         " 0.0", false},
        {"text into a field of another type", 'N', 4, 0, TextRule::Chars, CellValue::ofText("ab"),
         PutResult::TypeError, "....", false},
        {"date text into a field of another type", 'C', 8, 0, TextRule::IsoDate, CellValue::ofText("2024-02-29"),
         PutResult::TypeError, "........", false},
        {"logical text other than 0 and 1", 'L', 1, 0, TextRule::Logical, CellValue::ofText("5"), PutResult::Ok, "F",
         true},
        {"timestamp", 'C', 24, 0, TextRule::Chars, CellValue::ofTimestamp(mayDay, forenoon), PutResult::Ok,
         "2011-05-03 10:20:30.1234", false},
        {"first timestamp", 'C', 24, 0, TextRule::Chars, CellValue::ofTimestamp(dayFromCalendar(1, 1, 1), 0),
         PutResult::Ok, "0001-01-01 00:00:00.0000", false},
        {"last timestamp", 'C', 24, 0, TextRule::Chars,
         CellValue::ofTimestamp(dayFromCalendar(9999, 12, 31), CellValue::kTicksPerDay - 1), PutResult::Ok,
         "9999-12-31 23:59:59.9999", false},
        {"timestamp cut to its field", 'C', 10, 0, TextRule::Chars, CellValue::ofTimestamp(mayDay, forenoon),
         PutResult::Ok, "2011-05-03", false},
        {"timestamp padded to its field", 'C', 27, 0, TextRule::Chars, CellValue::ofTimestamp(leapDay, morning),
         PutResult::Ok, "2024-02-29 08:05:09.0500   ", false},
        {"timestamp past 9999", 'C', 24, 0, TextRule::Chars,
         CellValue::ofTimestamp(dayFromCalendar(10000, 1, 1), 0), PutResult::TypeError, std::string(24, '.'), false},
        {"timestamp into a number", 'N', 24, 0, TextRule::Chars, CellValue::ofTimestamp(mayDay, 0),
         PutResult::TypeError, std::string(24, '.'), false},
        {"time", 'C', 13, 0, TextRule::Chars, CellValue::ofTime(morning), PutResult::Ok, "08:05:09.0500", false},
        {"last time", 'C', 13, 0, TextRule::Chars, CellValue::ofTime(CellValue::kTicksPerDay - 1), PutResult::Ok,
         "23:59:59.9999", false},
        {"time cut to its field", 'C', 5, 0, TextRule::Chars, CellValue::ofTime(forenoon), PutResult::Ok, "10:20",
         false},
        {"time padded to its field", 'C', 15, 0, TextRule::Chars, CellValue::ofTime(1), PutResult::Ok,
         "00:00:00.0001  ", false},
        {"time into a date", 'D', 8, 0, TextRule::Chars, CellValue::ofTime(morning), PutResult::TypeError, "........",
         false},
        {"time into a logical", 'L', 1, 0, TextRule::None, CellValue::ofTime(0), PutResult::TypeError, ".", false},
        {"number into a memo", 'M', 10, 0, TextRule::Chars, CellValue::ofInteger(12), PutResult::TypeError,
         "..........", false},
    };
    WorkArea area(1);  // no table: the puts here write only into the record given
    for (const Case& c : cases) {
        FieldDesc f;
        f.type = c.type;
        f.len = c.len;
        f.dec = c.dec;
        // The field starts after the record's first byte, which is why the record below gets a
        // leading blank and the check skips one character.
        f.offset = 1;
        f.memo = c.type == 'M';
        // Built anew for each case, so bytes left by one put can't pass for the result of the
        // next.
        std::string rec = " " + std::string(c.len, '.');
        // Cleared before each put, so that a true seen afterwards was set by this put.
        bool coerced = false;
        // The put gets the start of the record, not of the field, and finds its place through the
        // offset.
        const PutResult r = columnPutOf(c.rule)(area, rec.data(), f, c.cell, coerced);
        // These checks don't stop the loop: after a mismatch the remaining cases still run, and
        // the case's text tells which one failed.
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(rec.substr(1), c.field) << c.what;
        EXPECT_EQ(coerced, c.coerced) << c.what;
    }
}

}  // namespace
