// Blobs short enough to come with their row, against the real test server:
// the same values as the blob road on both sides of the length limit, in
// each kind of blob column, and the query read as it is when it cannot be
// wrapped.
#include "fb_test_support.h"

#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_short_blobs.h"

#include <gtest/gtest.h>

using namespace pelorix;
using namespace fbtest;

namespace {

class FbShortBlobs : public FbTest {
protected:
    FbSessionPtr attach(const std::string& dtb, const std::string& charset) {
        FbSessionPtr s;
        std::string why;
        long code = 0;
        EXPECT_EQ(FBCONNECT(dtb, env_->user, env_->password, charset, s, &why, &code), 0) << why;
        return s;
    }
    // Every row of a query as texts ("<NULL>" for NULL; the leading integer
    // column trimmed of its alignment blanks).
    static std::vector<std::vector<std::string>> rows(FbSession& s, const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        EXPECT_EQ(FBEXECUTE(s, sql, kFbDialect), 0) << s.ErrorText;
        int count = 0;
        EXPECT_EQ(FBNUMRESULTCOLS(&s, count), 0);
        int rc;
        while ((rc = FBFETCH(&s)) == 0) {
            std::vector<std::string>& row = out.emplace_back();
            for (int p = 1; p <= count; ++p) {
                std::string_view t;
                bool isNull = false;
                EXPECT_EQ(FBCOLUMNTEXT(s, p, t, isNull), 0) << s.ErrorText;
                row.emplace_back(isNull ? "<NULL>" : p == 1 ? trim(t) : std::string(t));
            }
        }
        EXPECT_EQ(rc, 100) << s.ErrorText;
        return out;
    }
};

// Five blob columns share the room for short texts: 800 characters each.
constexpr int kLimit = kFbShortBlobChars / 5;

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST_F(FbShortBlobs, ShortValuesComeWithTheRowAndLongOnesAsBlobsWithTheSameText) {
    REQUIRE_FIREBIRD();
    ASSERT_EQ(kLimit, 800);
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, u blob sub_type text character set utf8, "
               "w blob sub_type text character set win1252, x blob sub_type binary, "
               "z blob sub_type text character set none, nn blob sub_type text character set utf8 not null)");
    std::string allBytes = "x'";
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        allBytes += "0123456789ABCDEF"[b / 16];
        allBytes += "0123456789ABCDEF"[b % 16];
        bytes.push_back(static_cast<char>(b));
    }
    allBytes += "'";
    admin.exec("insert into t values (1, 'Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac', 'caf\xc3\xa9 \xe2\x82\xac', " +
               allBytes + ", 'plain \xc3\xa9', '')");
    admin.exec("insert into t values (2, null, null, null, null, 'x')");
    // At the limit (800 bytes; "é" is two) and one byte over it.
    for (int n : {3, 4}) {
        const std::string len = std::to_string(kLimit - 3 + n);  // 800, then 801
        const std::string lenBefore = std::to_string(kLimit - 5 + n);
        auto fill = [&](char letter) { return "lpad('', " + len + ", '" + letter + "')"; };
        auto endingInE = [&](char letter) { return "lpad('', " + lenBefore + ", '" + letter + "') || '\xc3\xa9'"; };
        admin.exec("insert into t values (" + std::to_string(n) + ", " + endingInE('a') + ", " + fill('b') + ", " +
                   fill('c') + ", " + endingInE('d') + ", " + fill('e') + ")");
    }

    FbSessionPtr s = attach(db.attachText(), "WIN1252");
    ASSERT_TRUE(s);
    const auto got = rows(*s, "select * from t order by n");
    const std::vector<std::vector<std::string>> want = {
        // A set-less (NONE) blob keeps its bytes whatever the connection's set.
        {"1", "Gr\xfc\xdf" "e \x80", "caf\xe9 \x80", bytes, "plain \xc3\xa9", ""},
        {"2", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "x"},
        {"3", repeat('a', kLimit - 2) + "\xe9", repeat('b', kLimit), repeat('c', kLimit),
         repeat('d', kLimit - 2) + "\xc3\xa9", repeat('e', kLimit)},
        {"4", repeat('a', kLimit - 1) + "\xe9", repeat('b', kLimit + 1), repeat('c', kLimit + 1),
         repeat('d', kLimit - 1) + "\xc3\xa9", repeat('e', kLimit + 1)},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(got[r], want[r]);
    }
    // Only the five values over the limit went the blob road.
    EXPECT_EQ(s->BlobsOpened, 5u);
    // The columns are described as the query's own, names and NOT NULL kept.
    int count = 0;
    ASSERT_EQ(FBNUMRESULTCOLS(s.get(), count), 0);
    ASSERT_EQ(count, 6);
    const char* names[] = {"N", "U", "W", "X", "Z", "NN"};
    for (int p = 1; p <= count; ++p) {
        FbColumnInfo info;
        ASSERT_EQ(FBDESCRIBECOL(s.get(), p, info), 0);
        EXPECT_EQ(info.name, names[p - 1]);
        EXPECT_EQ(info.nullable, p == 6 ? 0 : 1) << names[p - 1];
    }
    FbColumnInfo past;
    EXPECT_EQ(FBDESCRIBECOL(s.get(), count + 1, past), -1);
}

TEST_F(FbShortBlobs, AQueryThatCannotBeWrappedIsReadAsItIsInTheSameTransaction) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, u blob sub_type text)");
    admin.exec("insert into t values (1, 'one')");
    FbSessionPtr s = attach(db.attachText(), "ISO8859_1");
    ASSERT_TRUE(s);
    ASSERT_EQ(FBEXECUTEIMMEDIATE(*s, "insert into t values (2, 'two')", kFbDialect), 0) << s->ErrorText;
    // Two columns of one name cannot be selected from a derived table.
    const auto got = rows(*s, "select n, u, u from t order by n");
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"1", "one", "one"}, {"2", "two", "two"}}));
    EXPECT_EQ(s->BlobsOpened, 4u);
    // The failed wrap neither rolled back nor left an error: the insert commits.
    ASSERT_EQ(FBBEGINTRANSACTION(*s), 0) << s->ErrorText;
    EXPECT_EQ(admin.column("select n from t order by n"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(FbShortBlobs, NamesThatNeedQuotingAreSelectedByThemselves) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table \"Odd \"\"t\"\"\" (\"n\" integer, \"a \"\"b\"\"\" blob sub_type text)");
    admin.exec("insert into \"Odd \"\"t\"\"\" values (1, 'short')");
    FbSessionPtr s = attach(db.attachText(), "ISO8859_1");
    ASSERT_TRUE(s);
    EXPECT_EQ(rows(*s, "select * from \"Odd \"\"t\"\"\""), (std::vector<std::vector<std::string>>{{"1", "short"}}));
    EXPECT_EQ(s->BlobsOpened, 0u);
    FbColumnInfo info;
    ASSERT_EQ(FBDESCRIBECOL(s.get(), 2, info), 0);
    EXPECT_EQ(info.name, "a \"b\"");
}

}  // namespace
