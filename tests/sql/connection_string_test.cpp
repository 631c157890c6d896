#include "sql/connection_string.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace {

struct Case {
    const char* text;
    std::string user, password, host, dtb;
    std::optional<long long> port;
    std::optional<std::string> charSet;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ConnectionStringCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectionStringCases, FillsMembers) {
    const Case& c = GetParam();
    ConnectionParams p = parseConnectionString(c.text);
    EXPECT_EQ(p.user, c.user);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.dtb, c.dtb);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.charSet, c.charSet);
}

INSTANTIATE_TEST_SUITE_P(
    Parsing, ConnectionStringCases,
    ::testing::Values(
        // The application's MySQL string.
        Case{"MySQL=db.local;UID=ana;PWD=s3cr;DTB=loja;PRT=3307", "ana", "s3cr", "db.local", "loja", 3307, {}},
        // Keys in lower case fill the same members.
        Case{"mysql=h;uid=u;pwd=p;dtb=d;prt=5;charset=UTF8", "u", "p", "h", "d", 5, std::string("UTF8")},
        // Keys are trimmed; values are kept exactly, blanks included.
        Case{" UID = a b ;PWD=  x ", " a b ", "  x ", "", "", {}, {}},
        // A key given twice appends its values.
        Case{"UID=a;UID=b;HST=h1;SERVER=h2", "ab", "", "h1h2", "", {}, {}},
        // The database keys of the other server kinds append into the same member.
        Case{"FIREBIRD=127.0.0.1:/d/x.fdb;charset=WIN1252", "", "", "", "127.0.0.1:/d/x.fdb", {}, std::string("WIN1252")},
        // A value is cut at a second "=" and a password at ";".
        Case{"PWD=ab=cd;UID=u", "u", "ab", "", "", {}, {}},
        Case{"PWD=ab;cd;UID=u", "u", "ab", "", "", {}, {}},
        // An empty port gives 0; no port key leaves it empty.
        Case{"MySQL=h;PRT=", "", "", "h", "", 0, {}},
        Case{"MySQL=h;PRT=  3306x", "", "", "h", "", 3306, {}},
        // Empty items, items of blanks, items without "=", unknown keys.
        Case{";;  ;UID;FOO=bar;DTB=d;", "", "", "", "d", {}, {}},
        // Braced values are taken exactly: ";", "=" and blanks inside, "}}" for "}".
        Case{"MySQL={h;OWNER=x#};UID={ u };PWD={a=b;c}}d};DTB={db;x};PRT={3306}", " u ", "a=b;c}d", "h;OWNER=x#",
             "db;x", 3306, {}},
        Case{"PWD={};UID={}}};DTB={open", "}", "", "", "open", {}, {}},
        Case{"PWD={a} junk;UID=u", "u", "a", "", "", {}, {}},
        // Any bytes in values are kept.
        Case{"PWD=\xff\x01\t;UID=\xc3\xa9", "\xc3\xa9", "\xff\x01\t", "", "", {}, {}}));

TEST(ConnectionString, OwnerGetsAFinalDotAndClusterReadsYes) {
    ConnectionParams p = parseConnectionString("OWNER=sales;CLUSTER=t");
    EXPECT_EQ(p.owner, std::optional<std::string>("sales."));
    EXPECT_TRUE(p.cluster);
    p = parseConnectionString("OWNER=sales.;CLUSTER=N");
    EXPECT_EQ(p.owner, std::optional<std::string>("sales."));
    EXPECT_FALSE(p.cluster);
    EXPECT_EQ(parseConnectionString("OWNER=").owner, std::optional<std::string>(""));
}

TEST(ConnectionString, BracedValuesRoundTrip) {
    for (const char* v : {"", "}", "}}", "{", "a;OWNER=b", "x=y=z", " \\ \" ' "}) {
        const ConnectionParams p = parseConnectionString(connectionItem("PWD", v) + ";" + connectionItem("UID", "u"));
        EXPECT_EQ(p.password, v);
        EXPECT_EQ(p.user, "u");
        EXPECT_FALSE(p.owner.has_value());
    }
    EXPECT_EQ(braceValue("a}b"), "{a}}b}");
}

TEST(ConnectionString, YesTextIsASubstringOfYSTrue) {
    for (const char* yes : {"Y", "s", "t", "TRUE", "true", "Y,S", "RUE"}) EXPECT_TRUE(isYesText(yes)) << yes;
    for (const char* no : {"", "N", "1", "YES", "false"}) EXPECT_FALSE(isYesText(no)) << no;
}

}  // namespace
