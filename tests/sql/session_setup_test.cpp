/*
 * Checks what connecting does to a MySQL database and session: creating the management tables,
 * upgrading an older set, leaving a current set alone and setting the session options. Most tests
 * make a scratch database, connect the code under test to it and compare the outcome through a
 * separate admin session, so results are not read through the connection being tested. The version
 * row in SR_MGMNTVERSION is the state they turn on. The last test needs no server and compares
 * only generated SQL.
 */
#include "sql/mysql/mysql_backend.h"
#include "sql/session_setup.h"
#include "sql/sql_access.h"
#include "sql_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorix;
using namespace sqltest;

namespace {

// Kept in alphabetical order, because tablesOf sorts by name and the lists are compared element by
// element.
const std::vector<std::string> kMgmntTables = {
    "SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTINDEXES", "SR_MGMNTLANG",
    "SR_MGMNTLOCKS",       "SR_MGMNTLOGCHG",        "SR_MGMNTTABLES",        "SR_MGMNTVERSION"};

class SessionSetup : public SqlTest {
protected:
    // Names are put in upper case because MySQL may store table names in lower case, depending on
    // the server's settings.
    std::vector<std::string> tablesOf(AdminSession& a, const std::string& db) {
        std::vector<std::string> names;
        for (auto& r : a.query("select upper(table_name) from information_schema.tables where table_schema = '" + db +
                               "' order by 1"))
            names.push_back(r[0]);
        return names;
    }
    // A table that is dropped and made again gets a new create_time, so equal lists before and
    // after a connect speak for untouched tables.
    std::vector<std::vector<std::string>> createTimes(AdminSession& a, const std::string& db) {
        return a.query("select table_name, create_time from information_schema.tables where table_schema = '" + db +
                       "' order by 1");
    }
};

TEST_F(SessionSetup, FirstConnectCreatesTheManagementTablesSecondLeavesThemAlone) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    int h = addConnection(3, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    EXPECT_EQ(SR_GETCONNECTION(h)->cMgmntVers, "MGMNT 1.72");
    SR_ENDCONNECTION(h);
    EXPECT_EQ(tablesOf(admin, db.name()), kMgmntTables);
    auto version = admin.query("select VERSION_, SIGNATURE_ from SR_MGMNTVERSION");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0][0], "MGMNT 1.72");
    // Eight digits, a blank and eight characters of time make 17.
    EXPECT_EQ(version[0][1].size(), 17u);  // YYYYMMDD hh:mm:ss
    auto logchg = admin.query("select upper(column_name) from information_schema.columns where table_schema = '" +
                              db.name() + "' and table_name = 'SR_MGMNTLOGCHG' order by ordinal_position");
    std::vector<std::string> cols;
    for (auto& r : logchg) cols.push_back(r[0]);
    EXPECT_EQ(cols, (std::vector<std::string>{"SPID_", "WPID_", "TYPE_", "APPUSER_", "TIME_", "QUERY_", "CALLSTACK_",
                                              "SITE_", "CONTROL_", "COST_"}));

    auto before = createTimes(admin, db.name());
    // Creation times say nothing about rows; the marker would be lost if the second connect wrote
    // the version row again.
    admin.exec("UPDATE SR_MGMNTVERSION SET SIGNATURE_ = 'marker'");
    h = addConnection(3, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    // The version is kept as read from the CHAR column.
    EXPECT_EQ(trim(SR_GETCONNECTION(h)->cMgmntVers), "MGMNT 1.72");
    SR_ENDCONNECTION(h);
    EXPECT_EQ(createTimes(admin, db.name()), before);
    auto after = admin.query("select VERSION_, SIGNATURE_ from SR_MGMNTVERSION");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0][1], "marker");
}

TEST_F(SessionSetup, SessionsRunWithoutAutocommitAndWithPipesAsConcat) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    int h = addConnection(3, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    // Session options belong to one server session, so the main connection and its oSqlTransact
    // are both asked.
    for (SR_CONNECTION* c : {SR_GETCONNECTION(h), SR_GETCONNECTION(h)->oSqlTransact.get()}) {
        List rows;
        ExecArgs a;
        a.fetch = true;
        a.rows = &rows;
        // MySQL normally reads || as a logical OR, which would give 0 here; "ab" shows that the
        // session treats it as concatenation.
        c->Exec("select @@autocommit, 'a' || 'b', @@session.tx_isolation, @@net_write_timeout", a);
        ASSERT_EQ(rows.size(), 1u);
        const List& r = rows[0].list();
        EXPECT_EQ(r[0].toInt(), 0);
        EXPECT_EQ(trim(r[1].text()), "ab");
        EXPECT_EQ(trim(r[2].text()), "READ-UNCOMMITTED");
        // A lower bound rather than an exact value, so a larger timeout passes as well.
        EXPECT_GE(r[3].toInt(), 3600);
    }
}

TEST_F(SessionSetup, OldVersionMarkerIsUpgraded) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    // Imitates a database left at version 1.02: one version row and one management table whose
    // only column is OLD_, so that a rebuilt table can be told from the old one.
    admin.exec("CREATE TABLE SR_MGMNTVERSION (VERSION_ CHAR(20), SIGNATURE_ CHAR(20))");
    admin.exec("INSERT INTO SR_MGMNTVERSION VALUES ('MGMNT 1.02', 'old')");
    admin.exec("CREATE TABLE SR_MGMNTTABLES (OLD_ INT)");
    int h = addConnection(3, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    SR_ENDCONNECTION(h);
    auto v = admin.query("select VERSION_, SIGNATURE_ from SR_MGMNTVERSION");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0][0], "MGMNT 1.72");
    // The signature survives, so the upgrade changes the version in the existing row instead of
    // replacing the row.
    EXPECT_EQ(v[0][1], "old");
    // SR_MGMNTTABLES was dropped and made anew.
    auto cols = admin.query("select column_name from information_schema.columns where table_schema = '" + db.name() +
                            "' and table_name = 'SR_MGMNTTABLES' order by ordinal_position");
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols[0][0], "TABLE_");
    // The upgrade from 1.02 makes the tables of the later versions; the index
    // table belongs to a first set-up only.
    std::vector<std::string> expected = kMgmntTables;
    // The name must be in kMgmntTables: erasing at end() is undefined behaviour.
    expected.erase(std::find(expected.begin(), expected.end(), "SR_MGMNTINDEXES"));
    EXPECT_EQ(tablesOf(admin, db.name()), expected);
}

TEST_F(SessionSetup, ReadOnlyUserOnAFreshDatabaseGetsMinusOneAndALogLine) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    const std::string ro = connString(*env_, db.name(), env_->roUser, env_->roPassword);
    // Set-up needs to write, and the failing INSERT makes the whole attempt fail: the result is -1
    // and no connection stays registered.
    EXPECT_EQ(addConnection(3, ro), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    EXPECT_EQ(SR_GETCNN(1), nullptr);
    std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("SQLExecDirect Error"), std::string::npos) << log;
    EXPECT_NE(log.find("INSERT INTO SR_MGMNTVERSION"), std::string::npos) << log;
    EXPECT_EQ(log.find(env_->roPassword), std::string::npos);

    // Once the database is set up by a user who may, the read-only user connects.
    int h = addConnection(3, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    SR_ENDCONNECTION(h);
    // The same connection string as before now succeeds, since the management tables are already
    // in place.
    h = addConnection(3, ro);
    EXPECT_GT(h, 0);
}

TEST_F(SessionSetup, QueryOnlyConnectionCreatesNoTables) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    // Type 103 opens a query-only connection: one session without oSqlTransact, and the empty
    // database stays empty.
    int h = addConnection(103, connString(*env_, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    EXPECT_TRUE(SR_GETCONNECTION(h)->lQueryOnly);
    EXPECT_FALSE(SR_GETCONNECTION(h)->oSqlTransact);
    SR_ENDCONNECTION(h);
    EXPECT_TRUE(tablesOf(admin, db.name()).empty());
}

// A plain TEST without the fixture, as the backend object is only asked for its column types and
// never connected.
TEST(MgmntLogChg, DefinitionPerServerKind) {
    const ManagementTypes mysql = kMySqlBackend.makeConnection()->MgmntTypes();
    EXPECT_EQ(mgmntLogChgDefinition(mysql, ""),
              "CREATE TABLE SR_MGMNTLOGCHG ( SPID_ DECIMAL(12), WPID_ DECIMAL(12), TYPE_ CHAR(2), APPUSER_ CHAR(50), "
              "TIME_ CHAR(25), QUERY_ LONGTEXT, CALLSTACK_ VARCHAR(1000), SITE_ CHAR(20), CONTROL_ CHAR(50), COST_ "
              "DECIMAL(12) )");
    // The second argument is put before the table name as it stands, so it has to bring its own
    // dot: "s." gives s.SR_MGMNTLOGCHG.
    EXPECT_NE(mgmntLogChgDefinition(mysql, "s.").find("CREATE TABLE s.SR_MGMNTLOGCHG"), std::string::npos);
}

}  // namespace
