/*
 * Checks how connections are added, numbered, made active and ended, and what a failed attempt
 * leaves in the log. The tests go through the global connection list: a successful add returns a
 * handle, later calls look the connection up by that number or take the active one, and a failed
 * add returns -1. Most need the MySQL test server, but refused type codes and an empty connection
 * string are checked without one.
 */
#include "sql/sql_access.h"
#include "sql_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorix;
using namespace sqltest;

namespace {

class Registry : public SqlTest {
protected:
    // Dereferences env_, so REQUIRE_SERVER has to run before it.
    std::string good() { return connString(*env_, env_->database, env_->user, env_->password); }
};

TEST_F(Registry, ConnectsAndEnds) {
    REQUIRE_SERVER();
    int h = addConnection(3, good());
    ASSERT_EQ(h, 1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);
    SR_CONNECTION* c = SR_GETCONNECTION();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nSystemID(), 12);
    EXPECT_EQ(c->ClassName(), "SR_MYSQL");
    EXPECT_EQ(c->cTargetDB(), "MYSQL NATIVE");
    EXPECT_EQ(c->cHost, env_->host);
    EXPECT_GT(c->GetConnectionID(), 0u);
    ASSERT_TRUE(c->oSqlTransact);
    EXPECT_EQ(c->oSqlTransact->nSystemID(), 12);
    // Type 3 opens a second server session in oSqlTransact, told apart by its connection id; type
    // 53 further down leaves it empty.
    EXPECT_NE(c->oSqlTransact->GetConnectionID(), c->GetConnectionID());
    EXPECT_EQ(SR_ENDCONNECTION(h), 0);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    // Adding again gives handle 1 again.
    EXPECT_EQ(addConnection(53, good()), 1);
    EXPECT_FALSE(SR_GETCONNECTION()->oSqlTransact);
}

TEST_F(Registry, WrongPasswordFailsAndLogsWithoutThePassword) {
    REQUIRE_SERVER();
    const std::string secret = "Wr0ngSecretXyz";
    EXPECT_EQ(addConnection(3, connString(*env_, env_->database, env_->user, secret)), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find(": Connection Error\t"), std::string::npos) << log;
    // The log is added to the failure message only if the password does turn up in it.
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(Registry, UnreachableServerFails) {
    REQUIRE_SERVER();
    EXPECT_EQ(addConnection(3, "MySQL=127.0.0.1;UID=u;PWD=p;DTB=d;PRT=1"), -1);
    EXPECT_NE(readFile("sqlerror.log").find("Connection Error"), std::string::npos);
}

TEST_F(Registry, InvalidAndUnbuiltTypeCodesAreRefused) {
    struct C {
        int code;
        const char* logged;
    } cases[] = {{2, "Invalid connection type in SR_AddConnection() :         2"},
                 {99, "Invalid connection type in SR_AddConnection() :        99"},
                 {1, "(ODBC) in SR_AddConnection() :         1"},
                 {105, "(Oracle) in SR_AddConnection() :       105"}};
    // The log is not cleared between cases, but each searched text ends in its own code, so an
    // earlier line cannot satisfy a later case.
    for (const C& c : cases) {
        EXPECT_EQ(SR_ADDCONNECTION(c.code, "MySQL=h;UID=u;PWD=p"), -1) << c.code;
        EXPECT_NE(readFile("sqlerror.log").find(c.logged), std::string::npos) << c.code;
    }
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    EXPECT_EQ(SR_GETCNN(1), nullptr);
}

TEST_F(Registry, EmptyConnectionStringIsLogged) {
    EXPECT_EQ(addConnection(3, ""), -1);
    EXPECT_NE(readFile("sqlerror.log").find(": Invalid connection string :\t\r\n"), std::string::npos);
}

TEST_F(Registry, HandlesAndTheActiveConnection) {
    REQUIRE_SERVER();
    ASSERT_EQ(addConnection(53, good()), 1);
    ASSERT_EQ(addConnection(53, good()), 2);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);  // the first stays active
    EXPECT_TRUE(SR_CHECKCNN(2));
    EXPECT_FALSE(SR_CHECKCNN(3));
    EXPECT_EQ(SR_SETACTIVECONNECTION(2), 1);
    // Numbers outside the list give -1 and leave connection 2 active.
    EXPECT_EQ(SR_SETACTIVECONNECTION(0), -1);
    EXPECT_EQ(SR_SETACTIVECONNECTION(5), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 2);
    // Ending an inner slot leaves it empty; the active number becomes the list length.
    SR_ENDCONNECTION(1);
    // Slot 1 is empty but still counted, so the length, and with it the active number, stays 2.
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 2);
    EXPECT_EQ(SR_GETCNN(1), nullptr);
    EXPECT_NE(SR_GETCNN(2), nullptr);
    SR_ENDCONNECTION(2);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);
    // An empty slot gives nullptr from SR_GETCNN, whereas these calls raise ErrorBreak for numbers
    // that have no connection.
    EXPECT_THROW(SR_GETCONNECTION(0), ErrorBreak);
    EXPECT_THROW(SR_GETCONNECTION(7), ErrorBreak);
    EXPECT_THROW(SR_ENDCONNECTION(-1), ErrorBreak);
    EXPECT_NE(readFile("sqlerror.log").find("Not connected to the SQL dabase server"), std::string::npos);
}

TEST_F(Registry, QueryDebugTracesStatementsWithoutPasswords) {
    REQUIRE_SERVER();
    ::setenv("QUERYDEBUG", "t", 1);
    int h = addConnection(103, good());
    ::unsetenv("QUERYDEBUG");
    ASSERT_GT(h, 0);
    SR_CONNECTION* c = SR_GETCONNECTION(h);
    // The variable is already unset here: the flag was taken while connecting and stays with the
    // connection.
    EXPECT_TRUE(c->lLowLevSqlDbg);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    c->Exec("select 'IDENTIFIED BY ''x''' as q", a);
    std::string trace = readFile("sqltrace.log");
    EXPECT_NE(trace.find("set session autocommit=0;\t\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("COMMIT\t\r\n"), std::string::npos);
    EXPECT_EQ(trace.find("dbfxpw"), std::string::npos);
}

TEST_F(Registry, ConnectionStringWithOddBytesNeverCrashes) {
    REQUIRE_SERVER();
    // Covers control bytes, a byte that is not valid UTF-8, strings of bare separators, a negative
    // port and a port too large even for 64 bits.
    const char* strings[] = {"MySQL=\x01\x02;UID=\xff;PWD=;;;", "=====", ";", "MySQL=" "127.0.0.1" ";PRT=-5",
                             "MySQL=127.0.0.1;UID=a;PWD=b;DTB=x y;z;PRT=99999999999999999999"};
    for (const char* s : strings) EXPECT_EQ(addConnection(3, s), -1) << s;
}

}  // namespace
