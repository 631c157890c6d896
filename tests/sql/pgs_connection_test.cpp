// Connecting to a real PostgreSQL server and what goes wrong there: awkward
// passwords and database names, a wrong password, a read-only user, a server
// that fails or stops in the middle of a table, the catalog's exact names.
#include "pgs_test_support.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelorix;
using namespace sqltest;

namespace {

class PgsConnection : public PgsTest {};

// A login role of its own, dropped at the end (after the databases it used).
class PgRole {
public:
    PgRole(const PgEnv& env, const std::string& password) : env_(env), name_(uniqueName("dbfxt_role")) {
        PgAdmin(env_).exec("CREATE ROLE \"" + name_ + "\" LOGIN PASSWORD " + sqlStringLiteral(password));
    }
    ~PgRole() {
        try {
            PgAdmin(env_).exec("DROP ROLE IF EXISTS \"" + name_ + "\"");
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    const std::string& name() const { return name_; }

private:
    PgEnv env_;
    std::string name_;
};

ExecArgs fileMode(const std::string& out) {
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\" + out;
    a.alias = "relator1";
    return a;
}

TEST_F(PgsConnection, PasswordsWithBlanksQuotesAndBackslashesConnect) {
    REQUIRE_PG();
    const std::string password = "a b'c\\d\"e;PWD=y  ";
    PgRole role(*pg_, password);
    PgDatabase db(*pg_);
    PgAdmin(*pg_, db.name()).exec("GRANT CREATE, USAGE ON SCHEMA public TO \"" + role.name() + "\"");
    const int h = addConnection(4, pgConnString(*pg_, db.name(), role.name(), password));
    ASSERT_GT(h, 0) << readFile("sqlerror.log");
    SR_ENDCONNECTION(h);
    EXPECT_EQ(readFile("sqlerror.log").find("c\\d"), std::string::npos);
}

TEST_F(PgsConnection, WrongPasswordIsRefusedWithTheLogLineAndNoPassword) {
    REQUIRE_PG();
    EXPECT_EQ(addConnection(4, pgConnString(*pg_, pg_->database, pg_->user, "not-the-secret-71")), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Connection Error: 1 (see libpq-fe.h)"), std::string::npos) << log;
    EXPECT_NE(log.find("password authentication failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-secret-71"), std::string::npos) << log;
}

// A database name that reads like connection syntax (=, ;, blanks, quotes,
// backslashes) is a name.
TEST_F(PgsConnection, DatabaseNameIsNeverConnectionSyntax) {
    REQUIRE_PG();
    PgDatabase db(*pg_, uniqueName("dbfxt_a=b;c host=nowhere 'q\\"));
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    c->Exec("select current_database()", a);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(trimRight(rows[0].list()[0].text()), db.name());
}

// Whatever the database's own encoding, text arrives as UTF-8 and is stored
// in code page 1252.
TEST_F(PgsConnection, TextOfALatin1DatabaseArrivesInCodePage1252) {
    REQUIRE_PG();
    PgDatabase db(*pg_, "", "LATIN1");
    PgAdmin admin(*pg_, db.name());
    admin.exec("SET client_encoding = 'UTF8'");
    admin.exec("CREATE TABLE t (v varchar(6))");
    admin.exec("INSERT INTO t VALUES ('a\xc3\xa7\xc3\xa3o\xc3\xbf')");
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    const ExecResult r = c->Exec("select * from t", fileMode("t"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.report.replacedChars.empty());
    EXPECT_EQ(FIELDGET(1).text(), "a\xe7\xe3o\xff ");
    DBCLOSEAREA();
}

TEST_F(PgsConnection, ReadOnlyUserOnAFreshDatabaseGetsMinusOneAndALogLine) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    const std::string ro = pgConnString(*pg_, db.name(), pg_->roUser, pg_->roPassword);
    EXPECT_EQ(addConnection(4, ro), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("SQLExecDirect Error"), std::string::npos) << log;
    EXPECT_NE(log.find("INSERT INTO SR_MGMNTVERSION"), std::string::npos) << log;
    EXPECT_EQ(log.find(pg_->roPassword), std::string::npos);

    // Once a user who may has set the database up, the read-only user connects.
    const int h = addConnection(4, pgConnString(*pg_, db.name(), pg_->user, pg_->password));
    ASSERT_GT(h, 0);
    SR_ENDCONNECTION(h);
    PgAdmin(*pg_, db.name()).exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + pg_->roUser);
    EXPECT_GT(addConnection(4, ro), 0) << readFile("sqlerror.log");
}

// The server fails after sending some rows: the table fails (no half table
// reported as written), and the session is usable for the next one.
TEST_F(PgsConnection, AnErrorAfterSomeRowsFailsTheTableOnly) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    ExecResult bad = c->Exec("select i, 10 / (3 - i) as q from generate_series(1, 5) i", fileMode("bad"));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("division by zero"), std::string::npos) << bad.error;
    EXPECT_EQ(SELECT("relator1"), 0);

    ExecResult good = c->Exec("select i from generate_series(1, 3) i", fileMode("good"));
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.report.rows, 3u);
    DBCLOSEAREA();
}

// A query left before its last row is read to its end before the next
// statement goes out on the same session.
TEST_F(PgsConnection, AQueryStoppedEarlyIsDrainedBeforeTheNextStatement) {
    REQUIRE_PG();
    SR_CONNECTION* c = connectPg(pg_->database);
    ASSERT_NE(c, nullptr);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    a.rowLimit = 9;
    ASSERT_TRUE(c->Exec("select i from generate_series(1, 100000) i", a).ok);
    EXPECT_EQ(rows.size(), 10u);
    List next;
    ExecArgs b;
    b.fetch = true;
    b.rows = &next;
    b.raiseOnError = false;
    const ExecResult r = c->Exec("select 42", b);
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].list()[0].number().i, 42);
}

TEST_F(PgsConnection, ServerEndingTheSessionMidTableFailsTheTable) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE big AS SELECT i, repeat('x', 100) AS t FROM generate_series(1, 200000) i");
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    const uint64_t pid = c->GetConnectionID();
    ASSERT_GT(pid, 0u);
    ExecArgs a = fileMode("big");
    a.progressEvery = 1000;
    bool stopped = false;
    a.onProgress = [&](uint64_t) {
        if (!stopped) admin.exec("select pg_terminate_backend(" + std::to_string(pid) + ")");
        stopped = true;
    };
    const ExecResult r = c->Exec("select * from big", a);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.report.rows, 200000u);
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Export of big failed"), std::string::npos) << log;
    EXPECT_EQ(log.find(pg_->password), std::string::npos);
    // The next statement fails as well, and reports it, without a crash.
    EXPECT_FALSE(c->Exec("select 1", fileMode("after")).ok);
}

// The export itself fails while the rows are still coming: the rest of them
// is cancelled, the session's transaction really rolled back (a row it had
// inserted is gone), and the session serves the next statement.
TEST_F(PgsConnection, AFailureOfTheExportInTheMiddleOfTheRowsRollsBackAndTheSessionGoesOn) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE big AS SELECT i, repeat('x', 100) AS t FROM generate_series(1, 300000) i;"
               "CREATE TABLE marks (n int)");
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Exec("insert into marks values (1)").ok);
    ExecArgs a = fileMode("big");
    a.progressEvery = 1000;
    a.onProgress = [](uint64_t) { throw std::runtime_error("the export gave up"); };
    const ExecResult r = c->Exec("select * from big", a);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("the export gave up"), std::string::npos) << r.error;
    EXPECT_EQ(SELECT("relator1"), 0);
    EXPECT_EQ(admin.query("select count(*) from marks")[0][0], "0");

    List rows;
    ExecArgs b;
    b.fetch = true;
    b.rows = &rows;
    b.raiseOnError = false;
    const ExecResult next = c->Exec("select count(*) from marks", b);
    ASSERT_TRUE(next.ok) << next.error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].list()[0].number().i, 0);
    ExecResult again = c->Exec("select i from big where i <= 3", fileMode("again"));
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.report.rows, 3u);
    DBCLOSEAREA();
}

TEST_F(PgsConnection, CatalogNamesAreExactAndQuotedInStatements) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE \"Pedidos\" (id int)");
    admin.exec("INSERT INTO \"Pedidos\" VALUES (7)");
    admin.exec("CREATE TABLE itens (id int)");
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    const std::vector<CatalogTable> tables = SR_LISTTABLES_EXACT();
    EXPECT_NE(std::find(tables.begin(), tables.end(), CatalogTable{"PEDIDOS", "Pedidos"}), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), CatalogTable{"ITENS", "itens"}), tables.end());
    EXPECT_EQ(c->QuoteIdentifier("a\"b"), "\"a\"\"b\"");
    const ExecResult r = c->Exec("select * from " + c->QuoteIdentifier("Pedidos"), fileMode("pedidos"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 1u);
    DBCLOSEAREA();
}

TEST_F(PgsConnection, NonAsciiCatalogNamesAreSentInTheSessionsUtf8) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE \"tabel\xC3\xA3o\" (id int)");  // tabelão
    admin.exec("INSERT INTO \"tabel\xC3\xA3o\" VALUES (7)");
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    // The normalised name is in the program's code page, the exact one as
    // the UTF8 session names the table.
    const std::vector<CatalogTable> tables = SR_LISTTABLES_EXACT();
    const CatalogTable expected{"TABEL\xE3O", "tabel\xC3\xA3o"};
    ASSERT_NE(std::find(tables.begin(), tables.end(), expected), tables.end());
    const ExecResult r = c->Exec("select * from " + c->QuoteIdentifier(expected.exactName), fileMode("tabel\xE3o"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 1u);
    DBCLOSEAREA();
}

TEST_F(PgsConnection, QueryOnlyConnectionReadsWithoutManagementTables) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    const int h = addConnection(104, pgConnString(*pg_, db.name(), pg_->user, pg_->password));
    ASSERT_GT(h, 0) << readFile("sqlerror.log");
    EXPECT_FALSE(SR_GETCONNECTION(h)->oSqlTransact);
    SR_ENDCONNECTION(h);
    EXPECT_TRUE(PgAdmin(*pg_, db.name()).query("select tablename from pg_tables where schemaname = 'public'").empty());
}

}  // namespace
