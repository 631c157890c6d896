// The PostgreSQL backend without a server: the field each column type gets,
// the conversion of value texts, the version rule and the connection text.
#include "base/code_page.h"
#include "base/day_number.h"
#include "sql/pgsql/pgs_columns.h"
#include "sql/pgsql/sr_pgs.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorix;

namespace {

// The modifier the server reports for numeric(p,s) (a negative scale kept in 11 bits).
int numericModifier(int p, int s) { return ((p << 16) | (s & 0x7FF)) + 4; }

// Describes a column from its type alone. A modifier of -1 means that none was declared, and the
// lower-case name lets the caller see that field names come out in upper case.
ColumnDescription describe(unsigned oid, int modifier = -1, int firstRowLength = 0) {
    PgsColumnInfo c;
    c.name = "col_a";
    c.oid = oid;
    c.modifier = modifier;
    c.firstRowLength = firstRowLength;
    return describePgsColumn(c);
}

// One column type and the field expected for it. The modifier is the raw one: declared length plus
// 4 for varchar and char (24 is 20 characters), the number of fraction digits for time and
// timestamp.
struct Width {
    const char* what;
    unsigned oid;
    int modifier;
    const char* type;
    int len, dec;
};

// Every field holds the longest text its type sends; numerics every value.
TEST(PgsColumns, FieldsHoldTheLongestValueOfTheirType) {
    // Widths count every character of the longest text. numeric(10,2) needs 10 digits, a sign and
    // a point, so 12; numeric(3,5) needs a sign, "0." and 5 decimals, so 8; numeric(3,-2) needs 3
    // digits, 2 zeros and a sign, so 6. A plain timestamp takes 19 characters, 7 for the fraction
    // and 3 for " BC", so 29. Types without a declared bound, such as text or a bare varchar,
    // become memo fields of length 10.
    const Width cases[] = {
        {"bool", 16, -1, "L", 1, 0},
        {"\"char\"", 18, -1, "C", 1, 0},
        {"name", 19, -1, "C", 63, 0},
        {"int8", 20, -1, "N", 20, 0},
        {"int2", 21, -1, "N", 6, 0},
        {"int4", 23, -1, "N", 11, 0},
        {"oid", 26, -1, "N", 20, 0},
        {"text", 25, -1, "M", 10, 0},
        {"bytea", 17, -1, "M", 10, 0},
        {"float4", 700, -1, "N", 18, 2},
        {"float8", 701, -1, "N", 18, 6},
        {"money", 790, -1, "C", 27, 0},
        {"macaddr", 829, -1, "C", 17, 0},
        {"inet", 869, -1, "C", 49, 0},
        {"cidr", 650, -1, "C", 49, 0},
        {"varchar(20)", 1043, 24, "C", 20, 0},
        {"char(20)", 1042, 24, "C", 20, 0},
        {"varchar", 1043, -1, "M", 10, 0},
        {"bpchar", 1042, -1, "M", 10, 0},
        {"date", 1082, -1, "D", 8, 0},
        {"timestamp", 1114, -1, "C", 29, 0},    // 4714-11-24 00:00:00.000001 BC
        {"timestamp(0)", 1114, 0, "C", 22, 0},  // 4714-11-24 00:00:00 BC
        {"timestamp(3)", 1114, 3, "C", 26, 0},
        {"timestamptz", 1184, -1, "C", 38, 0},  // ... +05:53:28 BC
        {"timetz", 1266, -1, "C", 24, 0},       // 24:00:00.000000-15:59:59
        {"time", 1083, -1, "C", 15, 0},
        {"time(0)", 1083, 0, "C", 8, 0},
        {"uuid", 2950, -1, "C", 36, 0},
        {"interval", 1186, -1, "M", 10, 0},
        {"json", 114, -1, "M", 10, 0},
        {"jsonb", 3802, -1, "M", 10, 0},
        {"int4[]", 1007, -1, "M", 10, 0},
        {"an enum", 91234, -1, "M", 10, 0},
        {"unknown", 705, -1, "C", 7, 0},
        {"numeric", 1700, -1, "N", 18, 6},
        {"numeric(10,2)", 1700, numericModifier(10, 2), "N", 12, 2},   // -99999999.99
        {"numeric(5,0)", 1700, numericModifier(5, 0), "N", 6, 0},      // -99999
        {"numeric(3,-2)", 1700, numericModifier(3, -2), "N", 6, 0},    // -99900
        {"numeric(3,5)", 1700, numericModifier(3, 5), "N", 8, 5},      // -0.00999
        {"numeric(1,1)", 1700, numericModifier(1, 1), "N", 4, 1},      // -0.9
    };
    for (const Width& w : cases) {
        // The first row's length of 7 is given to every type, but only "unknown" is expected to
        // take its width from it.
        const ColumnDescription d = describe(w.oid, w.modifier, 7);
        EXPECT_EQ(d.Type, w.type) << w.what;
        EXPECT_EQ(d.Len, w.len) << w.what;
        EXPECT_EQ(d.Dec, w.dec) << w.what;
        EXPECT_EQ(d.Name, "COL_A");
    }
}

// The counts are passed by reference and add up over calls, so a test checks the total of all
// conversions made so far.
Value convert(std::string_view text, const ColumnDescription& d, PgsValueCounts& counts) {
    Value v;
    convertPgsValue(text, d, v, counts);
    return v;
}

TEST(PgsColumns, DatesThatNoTableFileHoldsAreEmptyAndCounted) {
    const ColumnDescription d = describe(1082);
    PgsValueCounts n;
    EXPECT_EQ(convert("2024-02-29", d, n).date().day, dayFromCalendar(2024, 2, 29));
    EXPECT_EQ(convert("0001-01-01", d, n).date().day, dayFromCalendar(1, 1, 1));
    EXPECT_EQ(convert("9999-12-31", d, n).date().day, dayFromCalendar(9999, 12, 31));
    EXPECT_TRUE(convert("", d, n).date().empty());
    // An empty text gives an empty date without being counted; the count is kept for dates that
    // were there but could not be stored.
    EXPECT_EQ(n.invalidDates, 0u);
    // A year before Christ must not pass as the year 44, and a year of five digits is already out
    // of range. Each of the four adds one to the count.
    for (const char* bad : {"0044-03-15 BC", "infinity", "-infinity", "10000-01-01"}) {
        EXPECT_TRUE(convert(bad, d, n).date().empty()) << bad;
    }
    EXPECT_EQ(n.invalidDates, 4u);
}

// The result must remain a number value that is not finite, rather than turn into nil or zero, for
// float4, float8 and numeric alike.
TEST(PgsColumns, NotANumberAndInfinitiesAreNoNumber) {
    PgsValueCounts n;
    for (unsigned oid : {700u, 701u, 1700u}) {
        for (const char* t : {"NaN", "Infinity", "-Infinity"}) {
            const Value v = convert(t, describe(oid), n);
            ASSERT_TRUE(v.isNumber());
            EXPECT_FALSE(std::isfinite(v.number().asDouble())) << t;  // written as asterisks
        }
    }
    EXPECT_EQ(convert("1e+20", describe(701), n).number().asDouble(), 1e20);
    // An empty text in an integer column becomes 0, not nil.
    EXPECT_EQ(convert("", describe(23), n).number().asDouble(), 0);
}

TEST(PgsColumns, TextIsStoredInCodePage1252) {
    PgsValueCounts n;
    // "Ação €" in UTF-8, in a varchar(8): one byte per character, padded.
    const Value v = convert("A\xc3\xa7\xc3\xa3o \xe2\x82\xac", describe(1043, 12), n);
    // Modifier 12 means 8 characters. The text has 6 characters in 10 UTF-8 bytes, so the padding
    // of two blanks is right only when measured after the conversion.
    EXPECT_EQ(v.text(), "A\xe7\xe3o \x80  ");
    EXPECT_EQ(n.replacedChars, 0u);
    // Greek Omega and a CJK character have no byte in the code page.
    EXPECT_EQ(convert("\xce\xa9x\xe6\x97\xa5", describe(25), n).text(), "?x?");
    // Two characters were replaced, of two and three bytes: the count goes by character, not by
    // byte.
    EXPECT_EQ(n.replacedChars, 2u);
    EXPECT_EQ(convert("t", describe(16), n), Value(true));
    EXPECT_EQ(convert("f", describe(16), n), Value(false));
}

TEST(CodePage1252, EveryCharacterOfTheCodePageAndNothingElse) {
    std::string out;
    // U+20AC, U+0160, U+2122 are 0x80, 0x8A, 0x99; U+00FF is 0xFF.
    EXPECT_EQ(appendUtf8AsCp1252("\xe2\x82\xac\xc5\xa0\xe2\x84\xa2\xc3\xbf", out), 0u);
    EXPECT_EQ(out, "\x80\x8a\x99\xff");
    // The function appends to its output, so the text of the previous check has to be cleared
    // first.
    out.clear();
    // A C1 control, a lone continuation byte; each byte of a cut sequence and
    // of an overlong "/".
    EXPECT_EQ(appendUtf8AsCp1252("\xc2\x81|\x80|\xe2\x82|\xc0\xaf", out), 6u);
    // The well-formed C1 control takes two bytes but gives one mark, while malformed input gives
    // one per byte: 1 + 1 + 2 + 2 makes the 6 counted above.
    EXPECT_EQ(out, "?|?|??|??");
    out.clear();
    // A question mark that was in the input is not counted, so only the count tells a replacement
    // from a real one.
    EXPECT_EQ(appendUtf8AsCp1252("plain ?", out), 0u);
    EXPECT_EQ(out, "plain ?");
}

// Versions are compared as numbers: 7.3 and later.
TEST(PgsVersion, AcceptedFromSevenThreeOnComparedAsNumbers) {
    // The number holds the major version times 10000 for these servers: 150020 is 15.20, 70300 is
    // 7.3.0, and 70204 is 7.2.4, just below the limit.
    EXPECT_TRUE(pgsVersionAccepted(150020, ""));
    EXPECT_TRUE(pgsVersionAccepted(70300, ""));
    EXPECT_FALSE(pgsVersionAccepted(70204, ""));
    const char* pg15 = "PostgreSQL 15.20 (Debian 15.20-0+deb12u1) on x86_64-pc-linux-gnu, compiled by gcc (Debian "
                       "12.2.0-14) 12.2.0, 64-bit";
    // With a version number of 0 the decision rests on the server's version text.
    EXPECT_TRUE(pgsVersionAccepted(0, pg15));
    // Compared as text, "10.4" would sort before "7.3" and be refused.
    EXPECT_TRUE(pgsVersionAccepted(0, "PostgreSQL 10.4 on x86_64, compiled by gcc 6.3.0"));
    EXPECT_TRUE(pgsVersionAccepted(0, "PostgreSQL 8.4.22"));
    EXPECT_TRUE(pgsVersionAccepted(0, "PostgreSQL 7.3"));
    // The compiler's 8.3.0 further along must not be taken for the server's version.
    EXPECT_FALSE(pgsVersionAccepted(0, "PostgreSQL 7.2.8 compiled by gcc 8.3.0"));
    EXPECT_FALSE(pgsVersionAccepted(0, "PostgreSQL 6.5"));
    // A text with no readable version is refused rather than let through.
    EXPECT_FALSE(pgsVersionAccepted(0, "??"));
}

// Quotes and backslashes inside a value get a backslash before them, as libpq's connection strings
// require. The port is the one value without quotes, right-aligned in six places; libpq skips the
// blanks after the equals sign.
TEST(PgsConnectionText, EveryValueQuotedPortRightAligned) {
    EXPECT_EQ(pgsConnectionText("db.local", "ana", "a b'c\\d", "vendas", 5432),
              "host='db.local' user='ana' password='a b\\'c\\\\d' dbname='vendas' port=  5432 connect_timeout='30' "
              "keepalives='1' keepalives_idle='30' keepalives_interval='10' keepalives_count='3' "
              "tcp_user_timeout='60000' client_encoding='UTF8' options='-c DateStyle=ISO'");
    // The first 58 characters reach just to the quote that closes dbname. Within the quotes
    // "host=evil" stays part of the name and cannot replace the host, and an empty password is
    // still written as a pair of quotes.
    EXPECT_EQ(pgsConnectionText("h", "u", "", "dbfxt_a=b host=evil", 5433).substr(0, 58),
              "host='h' user='u' password='' dbname='dbfxt_a=b host=evil'");
}

}  // namespace
