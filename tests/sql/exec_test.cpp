// Statement execution details: the failure text, the cursor check, the
// server-kind detection and the adjustment of numeric widths.
#include "sql/sql_access.h"
#include "sql_test_support.h"

#include <gtest/gtest.h>

using namespace pelorix;
using namespace sqltest;

namespace {

class Exec : public SqlTest {};

TEST_F(Exec, VeryLongFailingStatementIsShortenedInTheError) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect();
    ASSERT_NE(c, nullptr);
    // The text before the x's is 33 characters, so the 2000 that are kept hold 1967 of them. A run
    // of 2100 can then appear only if the statement got into the description uncut somewhere.
    const std::string stmt = "select * from no_table_at_all /* " + std::string(12000, 'x') + " */";
    try {
        c->Exec(stmt);
        FAIL() << "no error";
    } catch (const ErrorBreak& e) {
        const std::string& d = e.record().description;
        EXPECT_NE(d.find(stmt.substr(0, 2000) + " ... (command too long to display here)"), std::string::npos);
        EXPECT_EQ(d.find(std::string(2100, 'x')), std::string::npos);
    }
}

TEST_F(Exec, FetchWithoutAStatementIsAnInvalidCursorState) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect();
    ASSERT_NE(c, nullptr);
    // Run without fetch, this leaves no open cursor for Fetch, yet its text is remembered and must
    // be quoted as the last command.
    c->Exec("select 1");
    try {
        c->Fetch();
        FAIL() << "no error";
    } catch (const ErrorBreak& e) {
        EXPECT_NE(e.record().description.find("MySQLFetch - Invalid cursor state\r\n\r\nLast command sent to database : "
                                              "\r\nselect 1"),
                  std::string::npos);
    }
}

TEST_F(Exec, StatementsWithAResultSet) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect();
    ASSERT_NE(c, nullptr);
    // lResultSet goes by how the statement begins, past leading blanks and in either case; a
    // select in parentheses counts as none although the server returns a row for it.
    struct C {
        const char* sql;
        bool resultSet;
    } cases[] = {{"SELECT 1", true}, {"  select 1", true}, {"show tables", true}, {"SHOW TABLES", true},
                 {"(select 1)", false}, {"do 1", false}};
    for (const C& k : cases) {
        ExecArgs a;
        // With raising off, a failure comes back in r.ok and the remaining cases still run.
        a.raiseOnError = false;
        ExecResult r = c->Exec(k.sql, a);
        EXPECT_TRUE(r.ok) << k.sql;
        EXPECT_EQ(c->lResultSet(), k.resultSet) << k.sql;
    }
    // A result that was not fetched is released: the session stays usable.
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    EXPECT_TRUE(c->Exec("select 5", a).ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].list()[0].toInt(), 5);
}

TEST(AdjustNum, WidensForTheTableFormat) {
    // Numeric lengths above 19 are cut to 19 and decimals to at most 17, which is 19 less the
    // point and one digit: F goes from 67,30 to 19,17. G is already 19 long and loses only a
    // decimal. A memo's length becomes 10.
    ColumnList in = {{"A", "N", 22, 4}, {"B", "N", 18, 2}, {"C", "M", 4, 0}, {"D", "", 0, 0}, {"E", "C", 30, 0},
                     {"F", "N", 67, 30}, {"G", "N", 19, 18}};
    ColumnList out = SR_ADJUSTNUM(in);
    EXPECT_EQ(out[0].Len, 19);
    EXPECT_EQ(out[0].Dec, 4);
    // A cut length keeps room for the point and one digit before it.
    EXPECT_EQ(out[5].Len, 19);
    EXPECT_EQ(out[5].Dec, 17);
    EXPECT_EQ(out[6].Dec, 17);
    EXPECT_EQ(out[1].Len, 18);
    EXPECT_EQ(out[2].Len, 10);
    EXPECT_EQ(out[3], in[3]);
    EXPECT_EQ(out[4], in[4]);
    EXPECT_EQ(in[0].Len, 22);  // the input is not changed
}

TEST(Settings, RecnoAndDeletedNamesAreStoredTrimmedUpperCase) {
    EXPECT_EQ(SR_RECNONAME(), "SR_RECNO");
    // A call with a name returns the one in force before it, so the new name shows only in the
    // next call.
    EXPECT_EQ(SR_RECNONAME(std::string(" my_recno ")), "SR_RECNO");
    EXPECT_EQ(SR_RECNONAME(), "MY_RECNO");
    // The name outlives this test, so the default is put back for whatever runs later in the
    // process.
    SR_RECNONAME(std::string("SR_RECNO"));
    EXPECT_EQ(SR_DELETEDNAME(), "SR_DELETED");
    EXPECT_EQ(SR_SETRDDTEMP(), "DBFCDX");
}

}  // namespace
