#include "sql/statement_head.h"

#include <gtest/gtest.h>

using namespace pelorix;

// A statement gives rows by its first word, wherever white space and
// parentheses put it; a longer word that begins like a keyword is not it.
TEST(StatementHead, RowsComeFromSelectAndWithWhateverLeadsThem) {
    struct C {
        const char* statement;
        bool rows;
    } cases[] = {
        {"select * from t", true},
        {"  SELECT 1", true},
        {"\n\tselect 2", true},
        {"\r\nSeLeCt 3", true},
        {"(select 3)", true},
        {"( (\nselect 4))", true},
        {"with a as (select 1) select * from a", true},
        {"WITH\nrecursive r(n) as (select 1) select n from r", true},
        {"selectx from t", false},
        {"withdraw", false},
        {"update t set n = 1", false},
        {"set @x = 1", false},
        {"-- select\nupdate t", false},
        {"", false},
        {"((", false},
    };
    for (const C& c : cases) EXPECT_EQ(statementYieldsRows(c.statement), c.rows) << c.statement;
    EXPECT_TRUE(statementStartsWith("show tables", {"SELECT", "SHOW"}));
    EXPECT_FALSE(statementStartsWith("shower", {"SHOW"}));
}
