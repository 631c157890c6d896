// The server's estimate of a table's rows, shown beside the rows written:
// read from the catalog of MySQL and PostgreSQL, never failing the session.
#include "pgs_test_support.h"
#include "sql_test_support.h"

#include "sql/connection_slots.h"

#include <gtest/gtest.h>

using namespace pelorix;
using namespace sqltest;

namespace {

class RowEstimate : public PgsTest {};

}  // namespace

TEST_F(RowEstimate, MySqlReadsTheCatalogForTablesOnly) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE t (n INT PRIMARY KEY) ENGINE=InnoDB");
    admin.exec("INSERT INTO t SELECT seq FROM seq_1_to_5000");
    // A quote and a backslash in the name must reach the catalog as they are.
    admin.exec("CREATE TABLE `it's\\x` (n INT) ENGINE=MyISAM");
    admin.exec("INSERT INTO `it's\\x` VALUES (1), (2), (3)");
    admin.exec("CREATE VIEW v AS SELECT n FROM t");
    admin.exec("ANALYZE TABLE t");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);

    const std::optional<uint64_t> t = c->EstimatedRows("t");
    ASSERT_TRUE(t.has_value());
    EXPECT_GT(*t, 2500u);  // InnoDB samples: near, not exact
    EXPECT_LT(*t, 10000u);
    EXPECT_EQ(c->EstimatedRows("it's\\x"), std::optional<uint64_t>(3));  // MyISAM counts exactly
    EXPECT_EQ(c->EstimatedRows("v"), std::nullopt);  // a view has no rows of its own
    EXPECT_EQ(c->EstimatedRows("missing"), std::nullopt);
    // The session goes on as before.
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    EXPECT_TRUE(c->Exec("select count(*) from t", a).ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].list()[0].toInt(), 5000);
}

TEST_F(RowEstimate, PostgreSqlReadsReltuplesAndKeepsTheTransaction) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE t (n int)");
    admin.exec("INSERT INTO t SELECT generate_series(1, 4321)");
    admin.exec("ANALYZE t");
    admin.exec("CREATE TABLE \"it's\" (n int)");
    admin.exec("INSERT INTO \"it's\" VALUES (1), (2)");
    admin.exec("ANALYZE \"it's\"");
    admin.exec("CREATE TABLE fresh (n int)");  // never analysed: the catalog keeps no figure
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);

    EXPECT_EQ(c->EstimatedRows("t"), std::optional<uint64_t>(4321));
    EXPECT_EQ(c->EstimatedRows("it's"), std::optional<uint64_t>(2));
    EXPECT_EQ(c->EstimatedRows("fresh"), std::nullopt);
    EXPECT_EQ(c->EstimatedRows("missing"), std::nullopt);
    // Nothing failed inside the session's transaction: the next statement runs.
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    a.raiseOnError = false;
    EXPECT_TRUE(c->Exec("select count(*) from t", a).ok) << c->LastError();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].list()[0].toInt(), 4321);
}
