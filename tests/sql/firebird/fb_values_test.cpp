// The value texts and column descriptions of the Firebird client layer, without
// a server: scaled integers, floating numbers, dates and times, the type
// mapping and the conversion by value class.
#include "fb_test_support.h"

#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_values.h"
#include "sql/firebird/sr_firebird.h"

#include "base/day_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace pelorix;

namespace {

std::string scaled(int64_t v, int scale, int width) {
    std::string s;
    appendScaledInteger(s, v, scale, width);
    return s;
}

TEST(FbValues, ScaledIntegersKeepEveryDigit) {
    struct Case {
        int64_t v;
        int scale, width;
        const char* text;
    };
    const Case cases[] = {
        {42, 0, 11, "         42"},
        {-7, 0, 6, "    -7"},
        {12, 2, 11, "         1200"},
        {123456789, -4, 21, "           12345.6789"},  // NUMERIC(18,4): "12345" in 16 places
        {-5, -2, 11, "      -0.05"},
        {-150, -2, 11, "      -1.50"},
        {7, -2, 11, "       0.07"},
        {0, -2, 11, "       0.00"},
        {-32768, -4, 6, "-3.2768"},
        {INT64_MAX, -4, 21, " 922337203685477.5807"},
        {INT64_MIN, -4, 21, "-922337203685477.5808"},
        {INT64_MIN, 0, 21, " -9223372036854775808"},
        {1234567890123456789LL, -18, 21, " 1.234567890123456789"},
        {-1, -18, 21, "-0.000000000000000001"},
    };
    for (const Case& c : cases) EXPECT_EQ(scaled(c.v, c.scale, c.width), c.text) << c.v << " scale " << c.scale;
}

TEST(FbValues, FloatsKeepTheirValueAndDoublesShowSixDecimals) {
    auto f = [](float v) {
        std::string s;
        appendFloat(s, v);
        return s;
    };
    EXPECT_EQ(f(1234567.0f), "1234567");
    EXPECT_EQ(f(0.1f), "0.100000001");
    EXPECT_EQ(f(-2.5f), "-2.5");
    EXPECT_EQ(f(3.40282347e+38f), "3.40282347e+38");
    EXPECT_EQ(f(16777217.0f), "16777216");
    for (float v : {1234567.0f, 0.1f, 1.17549435e-38f, 3.14159274f, 123456.789f}) {
        const std::string s = f(v);
        EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
    std::string d;
    appendDouble(d, 1.5);
    EXPECT_EQ(d, "                1.500000 ");
    d.clear();
    appendDouble(d, -12345678901.25);
    EXPECT_EQ(d, "     -12345678901.250000 ");
}

// Decoded here; the client library's own encoding is the reference.
TEST(FbValues, DatesAndTimesAgreeWithTheClientsEncoding) {
    ISC_TIMESTAMP ts{};
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 3;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    isc_encode_timestamp(&t, &ts);
    ts.timestamp_time += 1234;  // ten-thousandths
    std::string s;
    appendTimestamp(s, ts);
    EXPECT_EQ(s, "2011-05-03 10:20:30.1234");
    EXPECT_EQ(s.size(), 24u);
    s.clear();
    appendTime(s, ts.timestamp_time);
    EXPECT_EQ(s, "10:20:30.1234");
    EXPECT_EQ(s.size(), 13u);
    s.clear();
    appendDate(s, ts.timestamp_date);
    EXPECT_EQ(s, "2011-05-03 ");
    std::tm first{};
    first.tm_year = 1 - 1900;
    first.tm_mday = 1;
    ISC_DATE d = 0;
    isc_encode_sql_date(&first, &d);
    s.clear();
    appendDate(s, d);
    EXPECT_EQ(s, "0001-01-01 ");
    std::tm last{};
    last.tm_year = 9999 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 59;
    isc_encode_timestamp(&last, &ts);
    ts.timestamp_time += 9999;
    s.clear();
    appendTimestamp(s, ts);
    EXPECT_EQ(s, "9999-12-31 23:59:59.9999");
}

// A descriptor area with one column of the given kind, as after a prepare.
struct OneColumn {
    FbColumns cols;
    OneColumn(short sqltype, short sqllen, short scale, const char* name = "COL") {
        XSQLDA* a = cols.area();
        a->sqld = 1;
        XSQLVAR& v = cols.at(0);
        v.sqltype = sqltype;
        v.sqllen = sqllen;
        v.sqlscale = scale;
        v.aliasname_length = static_cast<short>(std::strlen(name));
        std::memcpy(v.aliasname, name, std::strlen(name));
        cols.bindBuffers();
    }
};

// Describing writes to "fb.log": these run in a directory of their own.
class FbDescribe : public fbtest::FbTest {};

TEST_F(FbDescribe, ColumnsAreDescribedByTheirFirebirdType) {
    struct Case {
        const char* what;
        short sqltype, sqllen, scale;
        const char* type;
        int len, dec, code;
    };
    // Type, length and decimals as the connection class gives them after the
    // mapping (numbers 19 wide except the scaled SMALLINT).
    const Case cases[] = {
        {"varchar(20)", SQL_VARYING + 1, 20, 0, "C", 20, 0, 1},
        {"char(10)", SQL_TEXT, 10, 0, "C", 10, 0, 1},
        {"double", SQL_DOUBLE + 1, 8, 0, "N", 19, 3, 8},
        {"float", SQL_FLOAT, 4, 0, "N", 19, 3, 8},
        {"integer", SQL_LONG + 1, 4, 0, "N", 19, 0, 2},
        {"bigint", SQL_INT64, 8, 0, "N", 19, 0, 2},
        {"numeric(18,4)", SQL_INT64, 8, -4, "N", 19, 4, 2},
        {"decimal(18,12)", SQL_INT64, 8, -12, "N", 19, 6, 2},
        {"smallint", SQL_SHORT + 1, 2, 0, "L", 1, 0, 5},
        {"numeric(4,1)", SQL_SHORT + 1, 2, -1, "N", 7, 1, 2},
        {"numeric(4,4)", SQL_SHORT, 2, -4, "N", 7, 4, 2},
        {"timestamp", SQL_TIMESTAMP, 8, 0, "C", 24, 0, 1},
        {"time", SQL_TYPE_TIME, 4, 0, "C", 13, 0, 1},
        {"date", SQL_TYPE_DATE + 1, 4, 0, "D", 8, 0, 9},
        {"blob", SQL_BLOB + 1, 8, 0, "M", 10, 0, -1},
        {"boolean", SQL_BOOLEAN + 1, 1, 0, "L", 1, 0, -7},
        {"int128 (newer type)", 32752, 16, 0, "C", 41, 0, 1},
        {"time with time zone (newer type)", 28996, 8, 0, "M", 10, 0, -1},
    };
    SR_FIREBIRD c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OneColumn one(k.sqltype, k.sqllen, k.scale);
        const FbColumnInfo info = describeFirebirdColumn(one.cols, 0);
        int dec = info.decimals;
        int len = c.SQLLen(info.code, info.length, dec);
        if ((info.code == 2 || info.code == 8) && !info.scaledSmallint) len = 19;
        EXPECT_EQ(c.SQLType(info.code), k.type);
        EXPECT_EQ(len, k.len);
        EXPECT_EQ(dec, k.dec);
        EXPECT_EQ(info.code, k.code);
        EXPECT_EQ(info.nullable, k.sqltype & 1);
        EXPECT_EQ(info.name, "COL");
    }
    // BOOLEAN and the newer types keep their line, once per description.
    const std::string log = fbtest::readFile("fb.log");
    EXPECT_EQ(fbtest::countLines(log, "Unrecognized data type returned in query: 32764"), 1) << log;
    EXPECT_EQ(fbtest::countLines(log, "Unrecognized data type returned in query: 32752"), 1) << log;
    EXPECT_EQ(fbtest::countLines(log, "Unrecognized data type returned in query: 28996"), 1) << log;
    EXPECT_EQ(fbtest::countLines(log, "Unrecognized data type"), 3) << log;
}

TEST_F(FbDescribe, TypesWithoutAReaderAreFetchedAsText) {
    OneColumn one(32752 + 1, 16, -2);
    EXPECT_EQ(one.cols.at(0).sqltype, SQL_VARYING + 1);
    EXPECT_EQ(one.cols.at(0).sqllen, 41);
    EXPECT_EQ(one.cols.at(0).sqlscale, 0);
    EXPECT_EQ(one.cols.describedType(0), 32752);
    OneColumn other(29000, 12, 0);
    EXPECT_EQ(other.cols.at(0).sqltype, SQL_VARYING);
    EXPECT_EQ(other.cols.at(0).sqllen, kFbUnboundedTextLength);
}

TEST(FbValues, ValuesAreConvertedByTheirValueClass) {
    auto conv = [](std::string_view text, bool isNull, int sqlType, int len, int dec, bool* coerced = nullptr) {
        ColumnDescription d;
        d.SqlType = sqlType;
        d.Len = len;
        d.Dec = dec;
        Value v;
        bool c = false;
        convertFirebirdValue(text, isNull, d, v, c);
        if (coerced != nullptr) *coerced = c;
        return v;
    };
    EXPECT_EQ(conv("abc", false, 1, 10, 0), Value("abc       "));
    EXPECT_EQ(conv("", true, 1, 10, 0), Value("          "));
    EXPECT_EQ(conv("      12345.6789", false, 2, 19, 4).toDouble(), 12345.6789);
    EXPECT_EQ(conv("", true, 2, 19, 0).toDouble(), 0.0);
    EXPECT_EQ(conv("2011-05-03 ", false, 9, 8, 0), Value(Date{*dayFromYmd("20110503")}));
    EXPECT_TRUE(conv("", true, 9, 8, 0).date().empty());
    EXPECT_EQ(conv("x", false, -1, 10, 0), Value("x"));
    // SMALLINT as a logical: above 0 is true; anything but 0 and 1 is counted.
    bool coerced = false;
    EXPECT_EQ(conv("     5", false, 5, 1, 0, &coerced), Value(true));
    EXPECT_TRUE(coerced);
    EXPECT_EQ(conv("    -3", false, 5, 1, 0, &coerced), Value(false));
    EXPECT_TRUE(coerced);
    EXPECT_EQ(conv("     1", false, 5, 1, 0, &coerced), Value(true));
    EXPECT_FALSE(coerced);
    EXPECT_EQ(conv("     0", false, 5, 1, 0, &coerced), Value(false));
    EXPECT_FALSE(coerced);
    EXPECT_EQ(conv("", true, 5, 1, 0, &coerced), Value(false));
    EXPECT_FALSE(coerced);
    EXPECT_EQ(conv("1", false, -7, 1, 0), Value(true));
    EXPECT_EQ(conv("0", false, -7, 1, 0), Value(false));
}

}  // namespace
