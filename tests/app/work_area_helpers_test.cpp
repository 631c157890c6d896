// A command that ends through an error still gets its tables closed, so that
// records waiting in a write-behind buffer reach the file.
#include "app/work_area_helpers.h"
#include "app_test_support.h"
#include "base/error.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace {

using CloseAfterError = pelorix::testing::AppDirTest;

// Describes one field as a four-item list: name, type, length and zero decimals, the form DBCREATE
// takes for its structure.
Value field(const char* name, const char* type, int len) { return Value(List{Value(name), Value(type), Value(len), Value(0)}); }

TEST_F(CloseAfterError, RecordsAppendedBeforeTheErrorAreKept) {
    ASSERT_TRUE(DBCREATE(Value("work"), Value(List{field("N", "C", 10), field("NOTE", "M", 10)}), "DBFCDX"));
    EXPECT_THROW(runThenCloseAll([] {
                     EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value("work"), "WORK"));
                     for (int k = 0; k < 100; ++k) {
                         DBAPPEND();
                         FIELDPUT(1, Value("row " + std::to_string(k)));
                         FIELDPUT(2, Value(std::string(100, 'm')));
                     }
                     ErrorRecord rec;
                     rec.description = "something went wrong";
                     // The return after this throw is never reached; it only makes the lambda's
                     // return type int.
                     throw ErrorBreak(rec);
                     return 0;
                 }),
                 ErrorBreak);
    // Zero for the alias shows that the area is gone, so the reopening below reads the file and
    // not a live buffer.
    EXPECT_EQ(SELECT("WORK"), 0);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("work"), "CHECK"));
    EXPECT_EQ(LASTREC(), 100);
    DBGOTO(100);
    // Rows count from 0 and records from 1, so record 100 holds "row 99", padded with four spaces
    // to the field's ten.
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "row 99");
    EXPECT_EQ(FIELDGET(2).text(), std::string(100, 'm'));
}

}  // namespace
