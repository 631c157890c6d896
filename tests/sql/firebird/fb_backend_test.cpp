// The Firebird backend's own knowledge: the product table of the server names
// its client reports, and the step its descriptor runs before an export.
#include "fb_test_support.h"

#include "sql/firebird/firebird_backend.h"
#include "sql/firebird/sr_firebird.h"
#include "sql/sql_access.h"

#include <gtest/gtest.h>

using namespace pelorix;
using namespace fbtest;

namespace {

// A Firebird connection whose server product a test names, as the attach finds it.
struct NamedServer : SR_FIREBIRD {
    NamedServer(const char* name, const char* version) {
        cSystemName_ = name;
        cSystemVers_ = version;
    }
};

TEST(DetectTargetDb, ServerNamesGiveSystemIds) {
    struct C {
        const char* name;
        const char* version;
        int id;
    } cases[] = {{"Oracle", "", 1},           {"Microsoft SQL Server", "6.50", 2}, {"Microsoft SQL Server", "8.0", 3},
                 {"Adaptive Server Anywhere", "", 4}, {"Sybase", "", 5},      {"Access", "", 6},
                 {"PostgreSQL", "15", 13},    {"DB2", "05.03", 11},           {"MySQL", "5.0.45", 12},
                 {"Firebird", "3.0", 14},     {"InterBase", "", 14}};
    for (const C& k : cases) {
        NamedServer c(k.name, k.version);
        c.DetectTargetDb();
        EXPECT_EQ(c.nSystemID(), k.id) << k.name;
    }
    NamedServer db2("DB2", "05.03");
    db2.DetectTargetDb();
    EXPECT_EQ(db2.cTargetDB(), "DB2/400");
    // MySQL before 4.1 and unknown servers are unsupported; query-only connections are not refused.
    NamedServer old("MySQL", "4.0.1");
    old.lQueryOnly = true;
    old.DetectTargetDb();
    EXPECT_EQ(old.nSystemID(), 0);
}

class FbBeforeExport : public FbTest {};

// Firebird 3 refuses the change of its system table: the refusal is logged,
// the FLOAT column stays as it was, and the session goes on.
TEST_F(FbBeforeExport, RefusedFloatChangeIsLoggedAndTheSessionGoesOn) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table medidas (id integer, valor float)");
    SR_CONNECTION* c = connect(db.attachText());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(kFirebirdBackend.beforeExport, nullptr);

    kFirebirdBackend.beforeExport(*c);

    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("FLOAT columns not changed to DOUBLE PRECISION\tUPDATE operation is not allowed for system "
                       "table RDB$FIELDS"),
              std::string::npos)
        << log;
    EXPECT_EQ(admin.column("select f.rdb$field_type from rdb$relation_fields r join rdb$fields f "
                           "on f.rdb$field_name = r.rdb$field_source "
                           "where r.rdb$relation_name = 'MEDIDAS' and r.rdb$field_name = 'VALOR'"),
              std::vector<std::string>{"10"});
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    EXPECT_TRUE(c->Exec("select valor from medidas", a).ok);
}

}  // namespace
