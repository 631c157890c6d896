// Firebird exports that must fail their table rather than end it early as if
// complete: a row the connection's character set cannot carry, a blob that
// cannot be read, and a server that goes away in the middle of a table.
#include "fb_test_support.h"
#include "sql/tcp_relay.h"

#include "sql/registry.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>


using namespace pelorix;
using namespace fbtest;
using sqltest::Relay;

namespace {

// Runs exports to a table file that break partway and checks that each comes back as a failed
// result with its reason, not as a shorter table reported as good. Both tests fill a scratch
// database through an admin connection, export through a separate connection under test, then read
// the result and sqlerror.log. One varies the connection's character set, the other cuts the
// network path while rows are being fetched.
class FbExportFailures : public FbTest {
protected:
    ExecResult exportQuery(SR_CONNECTION* c, const std::string& sql, const std::string& file,
                           std::function<void(uint64_t)> progress = {}) {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\" + file;
        a.alias = "relator1";
        a.skipRecno = true;
        a.onProgress = std::move(progress);
        a.progressEvery = 1000;
        ExecResult r = c->Exec(sql, a);
        // An export can leave its alias open, and the next case uses the same alias and file, so
        // the area is closed here whether or not the export succeeded.
        if (SELECT("relator1") != 0) {
            DBSELECTAREA("relator1");
            DBCLOSEAREA();
        }
        return r;
    }
};

TEST_F(FbExportFailures, ACharacterTheConnectionCannotCarryFailsTheTable) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, v varchar(10), b blob sub_type text)");
    admin.exec("insert into t values (1, 'plain', 'plain')");
    admin.exec("insert into t values (2, '1 \xe2\x82\xac', 'plain')");   // euro sign: in 1252, not in ISO8859_1
    admin.exec("insert into t values (3, 'plain', '1 \xe2\x82\xac')");
    admin.exec("insert into t values (4, '\xce\xa9', 'plain')");         // omega: in neither
    struct Case {
        const char* what;
        const char* charset;
        const char* where;
        bool ok;
        uint64_t rows;
    };
    // Row 1 converts in both sets and sorts first, so each failing case meets its bad value only
    // after a good row. "n <> 2" reads rows 1, 3 and 4: the euro in row 3 passes in WIN1252, the
    // omega in row 4 does not. The 0 in failing cases is not compared.
    const Case cases[] = {
        {"varchar over ISO8859_1", "ISO8859_1", "n <= 2", false, 0},
        {"blob over ISO8859_1", "ISO8859_1", "n in (1, 3)", false, 0},
        {"euro over WIN1252", "WIN1252", "n <= 3", true, 3},
        {"omega over WIN1252", "WIN1252", "n <> 2", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SR_CONNECTION* c = connect(db.attachText(), k.charset);
        ASSERT_NE(c, nullptr);
        const ExecResult r = exportQuery(c, std::string("select * from t where ") + k.where + " order by n", "t");
        EXPECT_EQ(r.ok, k.ok) << r.error;
        if (k.ok) {
            EXPECT_EQ(r.report.rows, k.rows);
        } else {
            // The server's own words, which point at the character set.
            EXPECT_NE(r.error.find("Cannot transliterate character between character sets"), std::string::npos)
                << r.error;
            EXPECT_NE(readFile("sqlerror.log").find("Export of t failed"), std::string::npos);
        }
        // Ends this case's connection, as the next one attaches with its own character set.
        SR_END();
    }
}

TEST_F(FbExportFailures, AServerThatGoesAwayMidTableFailsTheTable) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table big (n integer, s varchar(100))");
    // The loop runs in the server as one statement, with i from 0 to 99999, giving 100000 rows.
    admin.exec("execute block as declare i integer = 0; begin while (i < 100000) do begin "
               "insert into big values (:i, lpad('', 100, 'x')); i = i + 1; end end");
    // Takes the digits after the slash, so "localhost/3050" gives 3050; the host text must carry a
    // numeric port.
    const int serverPort = std::stoi(env_->host.substr(env_->host.find('/') + 1));
    Relay relay(serverPort);
    // Only the connection under test goes through the relay; the admin connection attaches
    // directly.
    const std::string through = "127.0.0.1/" + std::to_string(relay.port()) + ":" + db.path();
    SR_CONNECTION* c = connect(through);
    ASSERT_NE(c, nullptr);
    // With progressEvery at 1000, the cut comes at the report of row 1000, long before the last
    // row.
    const ExecResult r = exportQuery(c, "select * from big", "big", [&](uint64_t n) {
        if (n == 1000) relay.cut();
    });
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.report.rows, 100000u);
    EXPECT_NE(r.error.find("SQLFetch Error"), std::string::npos) << r.error;
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Export of big failed"), std::string::npos) << log;
    EXPECT_EQ(log.find(env_->password), std::string::npos);
    // Ending the broken connection neither hangs nor crashes.
    SR_END();
}

}  // namespace
