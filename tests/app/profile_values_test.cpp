// Profile values reach the server as data: whatever characters they hold,
// they can neither add a key to the connection text nor become SQL. Runs
// against the real MariaDB server of the test command; skipped without it.
#include "app/export_run.h"
#include "app/profile.h"
#include "app_test_support.h"
#include "mysql_admin.h"
#include "sql/connection_string.h"
#include "sql/sql_access.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelorix;
using pelorix::testing::Admin;
using pelorix::testing::env;

namespace {

// Values that would end an item, add a key or close a brace if they were
// pasted into the text unquoted.
const char* const kNastyValues[] = {"x;PWD=y", "a=b", "p;DTB=mysql", "h;OWNER=victim2#", "}",  "{a}",
                                    "b{r}a}}c\\e\" q", " lead and trail ", "'; DROP TABLE t; --", ""};

TEST(ProfileValues, EveryValueComesBackExactlyAndAddsNoKey) {
    for (const char* kind : {"MYSQL", "POSTGRESQL", "FIREBIRD"}) {
        for (const char* v : kNastyValues) {
            Profile p;
            p.VTIPO_SQL = kind;
            p.VHOST = v;
            p.VPORTA = v;
            p.VDATABASE = v;
            p.VUSUARIO = v;
            p.VSENHA = v;
            p.VCHARSET = v;
            const ConnectionParams c = parseConnectionString(connectionString(p));
            EXPECT_EQ(c.user, v) << kind;
            EXPECT_EQ(c.password, v) << kind;
            EXPECT_FALSE(c.owner.has_value()) << kind << " " << v;
            if (std::string(kind) == "FIREBIRD") {
                EXPECT_EQ(c.dtb, std::string(v) + ":" + v);
                EXPECT_EQ(c.charSet, std::optional<std::string>(v));
                EXPECT_EQ(c.host, "");
            } else {
                EXPECT_EQ(c.host, v) << kind;
                EXPECT_EQ(c.dtb, v) << kind;
                EXPECT_FALSE(c.charSet.has_value()) << kind;
            }
        }
    }
}

class ProfileValuesOnServer : public pelorix::testing::ServerDatabaseTest {
protected:
    ProfileValuesOnServer() : ServerDatabaseTest("dbfxt_pv_") {}
    void SetUp() override {
        ServerDatabaseTest::SetUp();
        if (!db_.empty()) Admin(db_).exec("CREATE TABLE victim2 (id INT)");
    }
    Profile profile() const {
        Profile p;
        p.VTIPO_SQL = "MYSQL";
        p.VHOST = env("PELORIX_MYSQL_HOST");
        p.VPORTA = env("PELORIX_MYSQL_PORT");
        p.VDATABASE = db_;
        p.VUSUARIO = env("PELORIX_MYSQL_USER");
        p.VSENHA = env("PELORIX_MYSQL_PASSWORD");
        return p;
    }
    bool victimExists() {
        return Admin(db_).rows("SHOW TABLES LIKE 'victim2'") == 1;
    }
};

TEST_F(ProfileValuesOnServer, AValueCannotSetTheOwnerAndDropATable) {
    // Each field in turn carries the attack; none may reach the server as a key.
    Profile host = profile();
    host.VHOST += ";OWNER=victim2#";
    Profile user = profile();
    user.VUSUARIO += ";OWNER=victim2#";
    Profile port = profile();
    port.VPORTA += ";OWNER=victim2#";
    for (const Profile& p : {host, user, port}) {
        // The port is read as a number up to the ";", so that profile connects.
        const int h = connectProfile(p);
        if (h > 0) SR_ENDCONNECTION(h);
        EXPECT_TRUE(victimExists());
    }
    // Also the attack on the password itself: PWD is the real password, so
    // the server refuses "pw;OWNER=victim2#", and the owner is never set.
    Profile pw = profile();
    pw.VSENHA += ";OWNER=victim2#";
    EXPECT_LT(connectProfile(pw), 0);
    EXPECT_TRUE(victimExists());
}

TEST_F(ProfileValuesOnServer, AnOwnerGivenByTheCallerIsQuotedInEveryStatement) {
    // A caller that does name an owner gets it as one identifier: the
    // management tables are looked for in a database called "victim2#",
    // which does not exist, so the connection fails without touching victim2.
    ScopedErrorHandler quiet([](const ErrorRecord&) { return ErrorAnswer::Break; });
    const std::string text = connectionString(profile()) + ";OWNER=victim2#";
    int h = -1;
    try {
        h = SR_ADDCONNECTION(3, text);
    } catch (const ErrorBreak&) {
        h = -1;
    }
    if (h > 0) SR_ENDCONNECTION(h);
    EXPECT_TRUE(victimExists());
}

TEST_F(ProfileValuesOnServer, PasswordsAndDatabasesWithSeparatorsConnect) {
    struct Account {
        const char* user;
        const char* password;
    };
    const Account accounts[] = {{"dbfxpw1", "x;PWD=y"}, {"dbfxpw2", "a=b"}, {"dbfxpw3", "p;DTB=mysql"},
                                {"dbfxpw4", "b{r}a}}c\\e\" q"}};
    for (const Account& a : accounts) {
        Profile p = profile();
        p.VUSUARIO = a.user;
        p.VSENHA = a.password;
        const int h = connectProfile(p);
        EXPECT_GT(h, 0) << a.user << " with password " << a.password;
        if (h > 0) SR_ENDCONNECTION(h);
    }
    for (const char* db : {"dbfxt_a=b", "dbfxt_a;b"}) {
        Admin admin("");
        admin.exec(std::string("DROP DATABASE IF EXISTS `") + db + "`");
        admin.exec(std::string("CREATE DATABASE `") + db + "`");
        Profile p = profile();
        p.VDATABASE = db;
        const int h = connectProfile(p);
        EXPECT_GT(h, 0) << db;
        if (h > 0) {
            // The session really is in that database.
            List rows;
            ExecArgs x;
            x.fetch = true;
            x.rows = &rows;
            SR_GETCONNECTION(h)->Exec("SELECT DATABASE()", x);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(trim(rows[0].list()[0].text()), db);
            SR_ENDCONNECTION(h);
        }
        admin.exec(std::string("DROP DATABASE IF EXISTS `") + db + "`");
    }
}

TEST_F(ProfileValuesOnServer, NoLogHoldsAPasswordWithSeparators) {
    ::setenv("QUERYDEBUG", "Y", 1);
    Profile p = profile();
    p.VSENHA = "wr}}ong;PWD=secret2";
    EXPECT_LT(connectProfile(p), 0);
    ::unsetenv("QUERYDEBUG");
    for (const char* log : {"sqlerror.log", "mysql.log", "sqltrace.log"}) {
        const std::string text = readFile(dir_ / log);
        EXPECT_EQ(text.find("ong"), std::string::npos) << log;
        EXPECT_EQ(text.find("secret2"), std::string::npos) << log;
    }
}

}  // namespace
