// SR_FIREBIRD through the connection registry against the real test server:
// connecting and its refusals, the session setup with its management tables,
// the catalog, statements, commits and the error texts.
#include "fb_test_support.h"

#include "sql/registry.h"
#include "sql/sql_access.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorix;
using namespace fbtest;

namespace {

// Opens connections to a Firebird server and checks their effects from outside: through an FbAdmin
// session of its own, through the log files, or through the handle that comes back. Tests that
// create tables or run the session setup on a new database work in a ScopedFbDatabase, while the
// refusal and error text tests use the environment's own database. SR_ADDCONNECTION yields a
// positive handle or -1, and SR_GETCONNECTION turns a handle into the object whose Exec the tests
// call. The order of steps matters where commits are tested, since another session sees the rows
// only after SR_ENDCONNECTION.
class FbConnection : public FbTest {};

TEST_F(FbConnection, ConnectsSetsUpTheDatabaseAndListsItsTables) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table clientes (id integer)");
    // The quotes keep the mixed case in Firebird's catalog, whereas the unquoted clientes above is
    // stored as CLIENTES. Below, this table must be listed as PEDIDOS in name and as Pedidos in
    // exactName.
    admin.exec("create table \"Pedidos\" (id integer)");
    SR_CONNECTION* c = connect(db.attachText());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nSystemID(), 14);
    EXPECT_EQ(c->ClassName(), "SR_FIREBIRD");
    EXPECT_EQ(c->cSystemVers(), "3.0");
    EXPECT_EQ(c->cSystemName().find("(access method)"), std::string::npos);
    EXPECT_EQ(c->cMgmntVers, "MGMNT 1.72");
    // Names come trimmed of the catalog's blank fill; the exact name keeps its case.
    const std::vector<CatalogTable> tables = c->ListCatTablesExact();
    std::vector<std::string> names;
    for (const CatalogTable& t : tables) names.push_back(t.name);
    for (const char* want : {"CLIENTES", "PEDIDOS", "SR_MGMNTVERSION", "SR_MGMNTINDEXES", "SR_MGMNTTABLES",
                             "SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTLOCKS",
                             "SR_MGMNTLANG", "SR_MGMNTLOGCHG"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    bool exact = false;
    for (const CatalogTable& t : tables) exact = exact || t.exactName == "Pedidos";
    EXPECT_TRUE(exact);
    // This is read through the admin's session, so the version row has to be committed by the
    // setup, not just visible to the connection that wrote it.
    EXPECT_EQ(admin.column("select trim(version_) from sr_mgmntversion"), std::vector<std::string>{"MGMNT 1.72"});
}

TEST_F(FbConnection, RefusedConnectionsAreLoggedWithoutThePassword) {
    REQUIRE_FIREBIRD();
    const std::string secret = "s3cr3t-w0rd";
    // Keeps what follows the first colon, so host/3050:/data/x.fdb would become /data/x.fdb.
    // Without a colon, find gives npos, npos + 1 wraps to 0 and the whole text stays.
    const std::string noHost = env_->database.substr(env_->database.find(':') + 1);
    for (const std::string& dtb : {env_->database, noHost}) {
        SCOPED_TRACE(dtb);
        // The log of the previous round must go, or its line could satisfy a check meant for this
        // one.
        std::filesystem::remove("sqlerror.log");
        const int h = SR_ADDCONNECTION(6, connString(dtb, env_->user, secret));
        EXPECT_EQ(h, -1);
        const std::string log = readFile("sqlerror.log");
        EXPECT_NE(log.find("Connection Error: -1 (check fb.log) - Database: " + dtb + " - Username : " + env_->user +
                           " (Password not shown for security)"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(readFile("fb.log").find(secret), std::string::npos);
    }
}

TEST_F(FbConnection, StatementsRunInTheOpenTransactionAndEndCommits) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, s varchar(5))");
    const int h = SR_ADDCONNECTION(6, connString(db.attachText(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    SR_CONNECTION* c = SR_GETCONNECTION(h);
    ExecArgs plain;
    plain.raiseOnError = false;
    EXPECT_TRUE(c->Exec("insert into t values (1, 'a')", plain).ok);
    // The leading blanks, here and in the select below, check that a statement is still run and
    // fetched properly when it does not start at its first character.
    EXPECT_TRUE(c->Exec("  insert into t values (2, 'b')", plain).ok);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    ASSERT_TRUE(c->Exec("  select n, s from t order by n", a).ok);
    ASSERT_EQ(rows.size(), 2u);
    // The varchar(5) value 'b' is expected at the full width of its column, one letter and four
    // blanks.
    EXPECT_EQ(rows[1].list()[1], Value("b    "));
    EXPECT_EQ(rows[1].list()[0].toInt(), 2);
    // Not yet committed: the other session sees nothing.
    EXPECT_TRUE(admin.column("select n from t").empty());
    SR_ENDCONNECTION(h);
    EXPECT_EQ(admin.column("select n from t order by n"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(FbConnection, ARefusedStatementReportsTheServersText) {
    REQUIRE_FIREBIRD();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    ExecArgs quiet;
    quiet.raiseOnError = false;
    // Firebird folds the unquoted name to upper case, which is why the error text is searched for
    // NOTHING_HERE.
    ExecResult r = c->Exec("select nothing_here from rdb$database", quiet);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(c->cSQLError().find("NOTHING_HERE"), std::string::npos) << c->cSQLError();
    EXPECT_NE(c->cSQLError().find(" - Native error code 335544569"), std::string::npos) << c->cSQLError();
    // The connection goes on after the failure.
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    EXPECT_TRUE(c->Exec("select 1 from rdb$database", a).ok);
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(FbConnection, ReadOnlyUserOnAFreshDatabaseGetsMinusOneAndALogLine) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    const std::string ro = connString(db.attachText(), env_->roUser, env_->roPassword);
    EXPECT_EQ(SR_ADDCONNECTION(6, ro), -1);
    // A connection that fails during its setup must not stay behind as the active one.
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("SQLExecDirect Error"), std::string::npos) << log;
    EXPECT_NE(log.find("INSERT INTO SR_MGMNTVERSION"), std::string::npos) << log;
    EXPECT_EQ(log.find(env_->roPassword), std::string::npos);

    // Once the owner has set the database up and let the user read the
    // version table, the read-only user connects.
    int h = SR_ADDCONNECTION(6, connString(db.attachText(), env_->user, env_->password));
    // The owner's connection has to come first, because it creates the table that the grant below
    // names.
    ASSERT_GT(h, 0);
    SR_ENDCONNECTION(h);
    FbAdmin(db.attachText(), env_->user, env_->password).exec("grant select on SR_MGMNTVERSION to user " + env_->roUser);
    h = SR_ADDCONNECTION(6, ro);
    EXPECT_GT(h, 0);
}

}  // namespace
