// The Firebird client layer against the real test server: attaching and its
// refusals, transactions, descriptor areas of any width, blobs in segments,
// and fetch errors that are not the end of a result.
#include "fb_test_support.h"

#include "sql/firebird/fb_client.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorix;
using namespace fbtest;

namespace {

class FbClient : public FbTest {
protected:
    FbSessionPtr attach(const std::string& dtb, const std::string& charset = "ISO8859_1") {
        FbSessionPtr s;
        std::string why;
        long code = 0;
        EXPECT_EQ(FBCONNECT(dtb, env_->user, env_->password, charset, s, &why, &code), 0) << why;
        return s;
    }
    // Runs a query and fetches every row; the texts of column 1.
    std::vector<std::string> firstColumn(FbSession& s, const std::string& sql) {
        std::vector<std::string> out;
        EXPECT_EQ(FBEXECUTE(s, sql, kFbDialect), 0) << s.ErrorText;
        int rc;
        while ((rc = FBFETCH(&s)) == 0) {
            std::string_view t;
            bool isNull = false;
            EXPECT_EQ(FBCOLUMNTEXT(s, 1, t, isNull), 0) << s.ErrorText;
            out.emplace_back(isNull ? "<NULL>" : std::string(t));
        }
        EXPECT_EQ(rc, 100) << s.ErrorText;
        return out;
    }
};

TEST_F(FbClient, AttachesThroughTheHostAndPortFormAndReportsTheVersion) {
    REQUIRE_FIREBIRD();
    FbSessionPtr s = attach(env_->database);
    ASSERT_TRUE(s);
    const std::string v = FBVERSION(*s);
    EXPECT_NE(v.find("(access method)"), std::string::npos) << v;
    EXPECT_NE(v.find("Firebird 3"), std::string::npos) << v;
    EXPECT_EQ(FBCLOSE(s), 0);
    EXPECT_FALSE(s);
}

TEST_F(FbClient, RefusedAttachesLeaveTheirReasonInTheLog) {
    REQUIRE_FIREBIRD();
    struct Case {
        const char* what;
        std::string dtb, user, password;
        long code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"wrong password", env_->database, env_->user, "not-the-password", 335544472, "user name and password"},
        {"missing file", env_->attachText(env_->dir + "/no-such-database.fdb"), env_->user, env_->password, 335544344,
         "I/O error"},
        // Without a host the client would open the file in this process,
        // past the server and its password check: refused before any attach.
        {"path without host", env_->database.substr(env_->database.find(':') + 1), env_->user, "wrong", 0,
         "server host"},
        {"drive letter as host", "C:" + env_->dir + "/x.fdb", env_->user, env_->password, 0, "server host"},
        {"user name over 255 bytes", env_->database, std::string(256, 'u'), env_->password, 0, "at most 255"},
        {"password over 255 bytes", env_->database, env_->user, std::string(300, 'p'), 0, "at most 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("fb.log");
        FbSessionPtr s;
        std::string why;
        long code = -1;
        EXPECT_EQ(FBCONNECT(c.dtb, c.user, c.password, std::string("ISO8859_1"), s, &why, &code), -1);
        EXPECT_FALSE(s);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(why.find(c.text), std::string::npos) << why;
        const std::string log = readFile("fb.log");
        EXPECT_EQ(log.rfind("FireBird Error: ", 0), 0u) << log;
        EXPECT_NE(log.find(" - code: " + std::to_string(c.code) + " (see iberr.h)\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(c.password), std::string::npos) << "the password reached fb.log";
    }
}

TEST_F(FbClient, ParameterBlockIsSizedToItsContent) {
    std::string why;
    // An empty character set is still sent, with length 0.
    // After the version, the item (0x4d, no value) that makes the texts and
    // the database text UTF-8.
    auto dpb = buildDpb("DBFX", "pw", std::string(), 30, why);
    ASSERT_TRUE(dpb);
    EXPECT_EQ(*dpb, std::string("\x01\x4d\x00\x1c\x04" "DBFX\x1d\x02pw\x30\x00\x39\x04\x1e\x00\x00\x00", 21));
    dpb = buildDpb("DBFX", "pw", std::nullopt, 0, why);
    ASSERT_TRUE(dpb);
    EXPECT_EQ(*dpb, std::string("\x01\x4d\x00\x1c\x04" "DBFX\x1d\x02pw", 13));
    // Four items of 255 bytes pass a fixed 256-byte block; here they are sized.
    const std::string max(255, 'x');
    dpb = buildDpb(max, max, max, 30, why);
    ASSERT_TRUE(dpb);
    EXPECT_EQ(dpb->size(), 1u + 2 + 3 * 257 + 6);
    EXPECT_FALSE(buildDpb(max, max, max + "x", 30, why));
    EXPECT_NE(why.find("character set is 256 bytes long"), std::string::npos) << why;
}

TEST_F(FbClient, ParameterBlockTextsAreUtf8) {
    std::string why;
    // Code page 1252 text is converted; UTF-8 text (as typed) stays.
    auto dpb = buildDpb("JO\xC3O", "senh\xC3\xA3", std::nullopt, 0, why);
    ASSERT_TRUE(dpb);
    EXPECT_EQ(*dpb, std::string("\x01\x4d\x00\x1c\x05" "JO\xC3\x83O\x1d\x06senh\xC3\xA3", 18));
    // The limit counts the bytes sent: 128 code page letters are 256 of UTF-8.
    EXPECT_FALSE(buildDpb("DBFX", std::string(128, '\xE3'), std::nullopt, 0, why));
    EXPECT_NE(why.find("password is 256 bytes long"), std::string::npos) << why;
}

TEST_F(FbClient, DatabaseTextsThatNameNoServerAreRefused) {
    for (const char* ok : {"127.0.0.1:/srv/db.fdb", "127.0.0.1/53050:/srv/db.fdb", "localhost:db.fdb",
                           "db-host.example/gds_db:/x.fdb", "[::1]:/srv/db.fdb", "[::1]/3050:/srv/db.fdb"})
        EXPECT_FALSE(refuseLocalDatabaseText(ok)) << ok;
    for (const char* bad : {"/srv/db.fdb", "db.fdb", ":/srv/db.fdb", "C:\\data\\db.fdb", "c:/db.fdb", "host:",
                            "127.0.0.1/:/x.fdb", "inet://127.0.0.1/x.fdb", "\\\\host\\share\\x.fdb", "[]:/x.fdb",
                            "127.0.0.1 :/x.fdb", ""})
        EXPECT_TRUE(refuseLocalDatabaseText(bad)) << bad;
}

TEST_F(FbClient, CommitRetainsAfterAStatementAndRestartsOtherwise) {
    REQUIRE_FIREBIRD();
    FbSessionPtr s = attach(env_->database);
    ASSERT_TRUE(s);
    ASSERT_EQ(FBBEGINTRANSACTION(*s), 0);
    const isc_tr_handle first = s->Transaction.get();
    ASSERT_NE(first, 0u);
    // Nothing ran: committed and a new transaction started.
    ASSERT_EQ(FBBEGINTRANSACTION(*s), 0);
    EXPECT_NE(s->Transaction.get(), 0u);
    EXPECT_FALSE(s->TransactionUsed);
    // A statement ran: committed retaining, the same transaction stays open.
    ASSERT_EQ(firstColumn(*s, "select 1 from rdb$database"), std::vector<std::string>{"          1"});
    EXPECT_TRUE(s->TransactionUsed);
    const isc_tr_handle used = s->Transaction.get();
    ASSERT_EQ(FBBEGINTRANSACTION(*s), 0);
    EXPECT_EQ(s->Transaction.get(), used);
    EXPECT_TRUE(s->TransactionUsed);
    // A rollback leaves none open; the next statement starts one.
    ASSERT_EQ(FBROLLBACKTRANSACTION(*s), 0);
    EXPECT_FALSE(s->Transaction);
    EXPECT_EQ(FBROLLBACKTRANSACTION(*s), 0);
    EXPECT_EQ(FBEXECUTEIMMEDIATE(*s, "update rdb$database set rdb$description = rdb$description where 1 = 0",
                                 kFbDialect),
              0)
        << s->ErrorText;
    EXPECT_TRUE(s->Transaction);
}

TEST_F(FbClient, AFailedStatementIsCapturedAndRollsBack) {
    REQUIRE_FIREBIRD();
    FbSessionPtr s = attach(env_->database);
    ASSERT_TRUE(s);
    ASSERT_EQ(FBBEGINTRANSACTION(*s), 0);
    EXPECT_EQ(FBEXECUTE(*s, "select no_such_column from rdb$database", kFbDialect), -1);
    EXPECT_NE(s->ErrorText.find("NO_SUCH_COLUMN"), std::string::npos) << s->ErrorText;
    EXPECT_EQ(s->ErrorCode, 335544569);  // dynamic SQL error
    EXPECT_FALSE(s->Transaction);
    long code = 0;
    EXPECT_EQ(FBERROR(s.get(), code), s->ErrorText);
    EXPECT_EQ(code, 335544569);
}

TEST_F(FbClient, DescriptorAreaHoldsEveryColumnOfAWideResult) {
    REQUIRE_FIREBIRD();
    FbSessionPtr s = attach(env_->database);
    ASSERT_TRUE(s);
    std::string sql = "select ";
    const int n = 700;  // more than a fixed area of 620 columns
    for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", " : "") + std::to_string(i) + " as c" + std::to_string(i);
    sql += " from rdb$database";
    ASSERT_EQ(FBEXECUTE(*s, sql, kFbDialect), 0) << s->ErrorText;
    int count = 0;
    ASSERT_EQ(FBNUMRESULTCOLS(s.get(), count), 0);
    EXPECT_EQ(count, n);
    ASSERT_EQ(FBFETCH(s.get()), 0) << s->ErrorText;
    for (int p : {1, 620, 621, 700}) {
        FbColumnInfo info;
        ASSERT_EQ(FBDESCRIBECOL(s.get(), p, info), 0);
        EXPECT_EQ(info.name, "C" + std::to_string(p));
        std::string_view t;
        bool isNull = true;
        ASSERT_EQ(FBCOLUMNTEXT(*s, p, t, isNull), 0);
        EXPECT_EQ(trim(t), std::to_string(p));
    }
    FbColumnInfo info;
    EXPECT_EQ(FBDESCRIBECOL(s.get(), n + 1, info), -1);
    EXPECT_EQ(FBFETCH(s.get()), 100);
}

TEST_F(FbClient, BlobsAreReadWholeInSegmentsOfAtMost64K) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table b (n integer, t blob sub_type text, x blob sub_type binary segment size 100)");
    // Sizes around the 16-bit segment limit: one that fits, the limit, over
    // it (an unsigned short would wrap), and several segments.
    const std::vector<int> sizes = {0, 1, 65535, 65536, 100000, 200001};
    for (int n : sizes) {
        // n / 1000 units of 999 "a" and one "z", then n mod 1000 "q".
        const std::string len = std::to_string(n);
        admin.exec("insert into b select " + len + ", list(u, ''), list(u, '') from (with recursive r(i) as "
                   "(select 0 from rdb$database union all select i + 1 from r where i < " + len + " / 1000) "
                   "select case when i < " + len + " / 1000 then lpad('', 999, 'a') || 'z' "
                   "else lpad('', mod(" + len + ", 1000), 'q') end as u from r)");
    }
    FbSessionPtr s = attach(db.attachText());
    ASSERT_TRUE(s);
    ASSERT_EQ(FBEXECUTE(*s, "select n, t, x from b order by n", kFbDialect), 0) << s->ErrorText;
    for (int n : sizes) {
        SCOPED_TRACE(n);
        ASSERT_EQ(FBFETCH(s.get()), 0) << s->ErrorText;
        for (int col : {2, 3}) {
            std::string_view t;
            bool isNull = true;
            ASSERT_EQ(FBCOLUMNTEXT(*s, col, t, isNull), 0) << s->ErrorText;
            ASSERT_EQ(t.size(), static_cast<size_t>(n));
            EXPECT_FALSE(isNull);
            EXPECT_EQ(std::count(t.begin(), t.end(), 'z'), n / 1000);
            EXPECT_EQ(std::count(t.begin(), t.end(), 'q'), n % 1000);
        }
    }
    EXPECT_EQ(FBFETCH(s.get()), 100);
}

TEST_F(FbClient, AFetchErrorIsAnErrorNotTheEndOfTheResult) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, v varchar(10))");
    admin.exec("insert into t values (1, 'plain')");
    admin.exec("insert into t values (2, 'Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac')");
    // ISO8859_1 has no euro sign: the server refuses the second row.
    FbSessionPtr s = attach(db.attachText(), "ISO8859_1");
    ASSERT_TRUE(s);
    ASSERT_EQ(FBEXECUTE(*s, "select n, v from t order by n", kFbDialect), 0) << s->ErrorText;
    EXPECT_EQ(FBFETCH(s.get()), 0);
    EXPECT_EQ(FBFETCH(s.get()), -1);
    EXPECT_NE(s->ErrorText.find("Cannot transliterate"), std::string::npos) << s->ErrorText;
    EXPECT_FALSE(s->Transaction);
    // WIN1252 carries it.
    FbSessionPtr w = attach(db.attachText(), "WIN1252");
    ASSERT_TRUE(w);
    EXPECT_EQ(firstColumn(*w, "select v from t order by n"),
              (std::vector<std::string>{"plain", "Gr\xfc\xdf" "e \x80"}));
}

}  // namespace
