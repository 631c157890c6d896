// The one write path of an exported value: cells in text or binary form put
// into fields of each type, with what each put reports.
#include "base/day_number.h"
#include "sql/column_put.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorix;

namespace {

struct Case {
    const char* what;
    char type;
    uint32_t len, dec;
    TextRule rule;
    CellValue cell;
    PutResult result;
    std::string field;  // the field's bytes after the put
    bool coerced;
};

TEST(ColumnPut, CellsOfEveryFormGoIntoTheirField) {
    const int32_t leapDay = dayFromCalendar(2024, 2, 29);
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
        {"logical text other than 0 and 1", 'L', 1, 0, TextRule::Logical, CellValue::ofText("5"), PutResult::Ok, "F",
         true},
    };
    WorkArea area(1);  // no table: the puts here write only into the record given
    for (const Case& c : cases) {
        FieldDesc f;
        f.type = c.type;
        f.len = c.len;
        f.dec = c.dec;
        f.offset = 1;
        std::string rec = " " + std::string(c.len, '.');
        bool coerced = false;
        const PutResult r = columnPutOf(c.rule)(area, rec.data(), f, c.cell, coerced);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(rec.substr(1), c.field) << c.what;
        EXPECT_EQ(coerced, c.coerced) << c.what;
    }
}

}  // namespace
