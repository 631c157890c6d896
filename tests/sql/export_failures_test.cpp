// Exports that meet bad data or a failing server: each ends in a result and a
// log line, never in a crash or a half-reported success.
#include "sql/sql_access.h"
#include "sql_test_support.h"
#include "sql/tcp_relay.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace pelorix;
using namespace sqltest;

namespace {

// Makes exports fail, or meet values they cannot store, and checks what is left behind: the
// ExecResult, sqlerror.log, the work area and the connection. Tables are prepared through an
// AdminSession while the export runs on a connection of its own, so one session can disturb the
// other. fileArgs supplies the file-mode arguments, and file-mode failures come back in the
// result; with a rows list the error is raised unless raiseOnError is off. Tests that need a
// failure in mid-stream cause it from onProgress, which Exec calls while rows are still arriving.
class ExportFailures : public SqlTest {
protected:
    // The alias is the same for every table, so a test can ask SELECT afterwards whether a work
    // area was left open. The label is what log lines and error texts name, apart from the file
    // name: file wide is logged as Wide.
    ExecArgs fileArgs(const std::string& file, const std::string& label) {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\" + file;
        a.alias = "relator1";
        a.skipRecno = true;
        a.tableLabel = label;
        return a;
    }
};

TEST_F(ExportFailures, NumbersThatDoNotFitAreAsterisksCountedAndLogged) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE wide (id INT, de DECIMAL(30,2), bi BIGINT, dbl DOUBLE)");
    // The second row overflows all three columns: 12345678901234567890.12 takes 23 characters and
    // -9223372036854775808 takes 20, against fields 19 wide. In the third row only DE is too long,
    // so DE is counted twice and the others once.
    admin.exec("INSERT INTO wide VALUES (1, 1234.5, 7, 2.5), (2, 12345678901234567890.12, -9223372036854775808, 1e20),"
               " (3, 99999999999999999999.99, 8, 3)");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    ExecResult r = c->Exec("select * from wide", fileArgs("wide", "Wide"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 3u);
    EXPECT_EQ(r.report.overflow,
              (std::vector<ColumnCount>{{"DE", 2}, {"BI", 1}, {"DBL", 1}}));
    DBGOTO(1);
    EXPECT_DOUBLE_EQ(FIELDGET(2).toDouble(), 1234.5);
    DBGOTO(2);
    EXPECT_EQ(dbFieldBytes(2), std::string(19, '*'));
    EXPECT_EQ(dbFieldBytes(3), std::string(19, '*'));
    EXPECT_EQ(dbFieldBytes(4), std::string(18, '*'));  // 1e20 read with its exponent does not fit N 18,6
    DBGOTO(3);
    EXPECT_EQ(FIELDGET(3).toInt(), 8);
    std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Table : Wide\tColumn : DE\tCount : 2\t\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Table : Wide\tColumn : BI\tCount : 1\t\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Table : Wide\tColumn : DBL\tCount : 1\t\r\n"), std::string::npos) << log;
}

TEST_F(ExportFailures, TinyintValuesOtherThanZeroAndOneAreCountedAsCoerced) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE flags (id INT, f TINYINT, g TINYINT)");
    // F has two values outside 0 and 1 (5 and -1) and G has one (127). The NULL is not counted,
    // though it too is stored as false.
    admin.exec("INSERT INTO flags VALUES (1, 0, 1), (2, 1, 1), (3, NULL, 0), (4, 5, 0), (5, -1, 127)");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    ExecResult r = c->Exec("select * from flags order by id", fileArgs("flags", "flags"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.logicalCoerced, (std::vector<ColumnCount>{{"F", 2}, {"G", 1}}));
    const bool want[] = {false, true, false, false, false};  // true only for a value starting with "1"
    for (int i = 0; i < 5; ++i) {
        DBGOTO(i + 1);
        EXPECT_EQ(FIELDGET(2), Value(want[i])) << i;
    }
    std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Table : flags\tColumn : F\tCount : 2\t\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Table : flags\tColumn : G\tCount : 1\t\r\n"), std::string::npos) << log;
}

TEST_F(ExportFailures, RefusedStatementIsReportedNotRaised) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    // The application's error handler would end the program: it must not be reached.
    ScopedErrorHandler appHandler([](const ErrorRecord& rec) -> ErrorAnswer {
        ADD_FAILURE() << "error reached the application: " << rec.description;
        return ErrorAnswer::Break;
    });
    ExecResult r = c->Exec("select * from no_such_table_here", fileArgs("missing", "no_such_table_here"));
    EXPECT_FALSE(r.ok);
    // 1146 is the server's own code for a table that does not exist, passed on unchanged.
    EXPECT_EQ(r.code, 1146);
    EXPECT_NE(r.error.find("SQLExecDirect Error"), std::string::npos);
    // The statement fails before any column is known, so neither a file nor an open alias may
    // exist.
    EXPECT_FALSE(std::filesystem::exists("dbf/missing.dbf"));
    EXPECT_EQ(SELECT("relator1"), 0);
    EXPECT_NE(readFile("sqlerror.log").find("no_such_table_here"), std::string::npos);
    // The connection goes on working.
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    EXPECT_TRUE(c->Exec("select 1", a).ok);
    EXPECT_EQ(rows.size(), 1u);
}

// Setting rows instead of outputFile selects array mode, where a server error is raised as
// ErrorBreak by default and returned only when raiseOnError is false.
TEST_F(ExportFailures, ArrayModeFailureRaisesOrReturnsTheCode) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    try {
        c->Exec("select * from no_such_table_either", a);
        FAIL() << "no error raised";
    } catch (const ErrorBreak& e) {
        EXPECT_EQ(e.record().subsystem, "SR_MYSQL");
        EXPECT_EQ(e.record().genCode, 99);
        EXPECT_NE(e.record().description.find("SQLExecDirect Error\r\n(1146) "), std::string::npos);
        EXPECT_NE(e.record().description.find("RetCode           :       1146\r\n - RollBack executed."),
                  std::string::npos)
            << e.record().description;
    }
    a.raiseOnError = false;
    ExecResult r = c->Exec("select * from no_such_table_either", a);
    EXPECT_EQ(r.code, 1146);
    EXPECT_NE(c->cSQLError().find("no_such_table_either"), std::string::npos);
}

// 200,000 rows of about 200 bytes: a result still streaming when it is cut.
void makeBigTable(AdminSession& admin) {
    admin.exec("CREATE TABLE big (id INT, pad VARCHAR(200))");
    // seq_1_to_200000 is a virtual table of MariaDB's sequence engine. The rows come to about 40
    // MB, so that much of the result is still to be sent when the export is cut.
    admin.exec("INSERT INTO big SELECT seq, REPEAT('p', 200) FROM seq_1_to_200000");
    admin.exec("COMMIT");
}

TEST_F(ExportFailures, ServerKillingTheSessionMidTableIsAFailureNotACrash) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    makeBigTable(admin);
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    // The id is read before the export, since the connection is busy with its result once rows are
    // streaming. The KILL comes from the admin session for the same reason.
    const uint64_t victim = c->GetConnectionID();
    ExecArgs a = fileArgs("big", "big");
    a.progressEvery = 1000;
    bool killed = false;
    a.onProgress = [&](uint64_t) {
        // Rows already under way can still arrive after the KILL and call this again; the flag
        // keeps it to one KILL.
        if (!killed) {
            admin.exec("KILL CONNECTION " + std::to_string(victim));
            killed = true;
        }
    };
    ExecResult r = c->Exec("select * from big", a);
    EXPECT_TRUE(killed);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("SQLFetch Error"), std::string::npos) << r.error;
    EXPECT_LT(r.report.rows, 200000u);
    EXPECT_EQ(SELECT("relator1"), 0);  // the partial table is closed for the caller to discard
    EXPECT_NE(readFile("sqlerror.log").find("Export of big failed"), std::string::npos);
    // Ending the dead connection is quiet.
    SR_ENDCONNECTION();
}

// The connection lost in the middle of a streamed result (the server gone,
// no error packet): the rows already read are not a complete table.
TEST_F(ExportFailures, ServerGoneMidTableIsAFailureNotAShortTable) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    makeBigTable(admin);
    // The export connects to the relay's port instead of the server's, so cut() breaks the link
    // without the server ending the session itself.
    Relay relay(std::stoi(env_->port));
    ServerEnv through = *env_;
    through.port = std::to_string(relay.port());
    const int h = addConnection(3, connString(through, db.name(), env_->user, env_->password));
    ASSERT_GT(h, 0);
    SR_CONNECTION* c = SR_GETCONNECTION(h);
    ASSERT_NE(c, nullptr);
    ExecArgs a = fileArgs("big", "big");
    a.progressEvery = 1000;
    a.onProgress = [&](uint64_t n) {
        if (n == 1000) relay.cut();
    };
    ExecResult r = c->Exec("select * from big", a);
    EXPECT_FALSE(r.ok);
    // A lost link must give a fetch error as a KILL does; taken for the end of the result, it
    // would leave a short table that looks complete.
    EXPECT_NE(r.error.find("SQLFetch Error"), std::string::npos) << r.error;
    EXPECT_LT(r.report.rows, 200000u);
    EXPECT_EQ(SELECT("relator1"), 0);
    EXPECT_NE(readFile("sqlerror.log").find("Export of big failed"), std::string::npos);
    SR_ENDCONNECTION();
}

TEST_F(ExportFailures, FailedTableRollsTheTransactionBack) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE src (id INT, pad VARCHAR(200))");
    admin.exec("INSERT INTO src SELECT seq, REPEAT('p', 200) FROM seq_1_to_50000");
    admin.exec("CREATE TABLE touched (id INT) ENGINE=InnoDB");
    admin.exec("COMMIT");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    // With autocommit off the insert stays in an open transaction, which the failing export has to
    // roll back. The table is InnoDB because that engine can.
    c->Execute("SET autocommit = 0");
    c->Execute("INSERT INTO touched VALUES (1)");
    // The table fails while its result is still being streamed.
    ExecArgs a = fileArgs("src", "src");
    a.progressEvery = 1000;
    // The exception leaves the callback early in the 50,000 rows, and Exec must turn it into a
    // failed result.
    a.onProgress = [](uint64_t) { throw std::runtime_error("stopped while streaming"); };
    ExecResult r = c->Exec("select * from src", a);
    ASSERT_FALSE(r.ok);
    // MySQL takes no new statement while a streamed result is unread, so the rollback can succeed
    // only once the rest of the stream is dealt with.
    EXPECT_EQ(readFile("sqlerror.log").find("RollBack failed"), std::string::npos) << readFile("sqlerror.log");
    // The insert of the same transaction is gone.
    List rows;
    ExecArgs q;
    q.fetch = true;
    q.rows = &rows;
    ASSERT_TRUE(c->Exec("select count(*) from touched", q).ok);
    ASSERT_EQ(rows.size(), 1u);
    // The count runs on the same connection, which would see its own uncommitted row; 0 therefore
    // proves the rollback and not mere isolation.
    EXPECT_EQ(rows[0].list()[0].toInt(), 0);
}

TEST_F(ExportFailures, ColumnThatCannotBeCreatedFailsTheTable) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    // Every column is a record-number column: the table would have no field.
    ExecResult r = c->Exec("select 1 as sr_recno", fileArgs("nofields", "nofields"));
    // skipRecno drops the only column. The error names the label given in fileArgs, as the
    // statement itself is valid.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Export of nofields failed"), std::string::npos) << r.error;
}

}  // namespace
