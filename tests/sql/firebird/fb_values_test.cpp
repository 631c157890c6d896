// The value texts and column descriptions of the Firebird client layer, without
// a server: scaled integers, floating numbers, dates and times, the type
// mapping and the conversion by value class.
#include "fb_test_support.h"

#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_values.h"
#include "sql/firebird/sr_firebird.h"

#include "base/day_number.h"
#include "sql/column_put.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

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
    // The width counts sign, digits and point: -5 at scale -2 in 11 places is six blanks and
    // "-0.05". A positive scale adds its zeros after the padded digits, so 12 at scale 2 takes 11
    // + 2 = 13 places. Nothing is cut: -32768 at scale -4 takes 7 places although 6 were asked
    // for. INT64_MIN is among the cases because its magnitude does not fit an int64_t.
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

// Nine significant digits are enough for a float to read back as itself, which the loop checks
// with strtof, down to the smallest normal value. That is why 0.1f shows as 0.100000001 and not as
// 0.1.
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
    // 2^24 + 1 has no float of its own: the literal already rounds to 16777216.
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
    // std::tm has no fraction of a second, so it is added to the encoded time by hand.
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
        // Comes last, because it works from the type and length set above and may rewrite them: a
        // type without a reader is a text column afterwards, as
        // TypesWithoutAReaderAreFetchedAsText checks.
        cols.bindBuffers();
    }
};

// What one put wrote into a field of its own.
struct Written {
    PutResult result = PutResult::Ok;
    std::string bytes;
    bool coerced = false;
    bool operator==(const Written&) const = default;
};

struct Field {
    char type;
    uint32_t len, dec;
};

// Runs the put for `rule` on a record of one leading byte and one field, hence offset 1. The field
// starts as dots, so a byte the put leaves alone shows up as a dot in the result instead of
// passing for a blank.
Written written(const Field& fd, TextRule rule, const CellValue& cell) {
    static WorkArea area(1);  // no table: the puts write only into the record given
    FieldDesc f;
    f.type = fd.type;
    f.len = fd.len;
    f.dec = fd.dec;
    f.offset = 1;
    std::string rec = " " + std::string(fd.len, '.');
    Written w;
    w.result = columnPutOf(rule)(area, rec.data(), f, cell, w.coerced);
    w.bytes = rec.substr(1);
    return w;
}

std::ostream& operator<<(std::ostream& o, const Written& w) {
    return o << static_cast<int>(w.result) << " [" << w.bytes << "] " << w.coerced;
}

// The value now in the column's buffer, both ways into each field: the cell
// read from the buffer, and the text the client layer prints (`textCell`:
// that text as the export took it before cells had a binary form), each by
// the column's put. Both must write the same bytes and say the same.
void expectSameBytes(const XSQLVAR& v, TextRule rule, const CellValue& textCell, std::initializer_list<Field> fields) {
    CellValue cell;
    ASSERT_TRUE(fbBinaryCell(v, cell)) << textCell.text;
    // A cell in text form would compare the text road with itself and prove nothing, so the column
    // must have given a binary one.
    ASSERT_NE(cell.form, CellValue::Form::Text) << textCell.text;
    for (const Field& f : fields)
        ASSERT_EQ(written(f, rule, cell), written(f, rule, textCell))
            << "[" << textCell.text << "] into " << f.type << f.len << "," << f.dec;
}

template <typename T>
void hold(OneColumn& c, T value) {
    // Copies as many bytes as T has, so T must match the column's length: a 4-byte column needs an
    // int32_t, which is why callers name the type of a literal.
    std::memcpy(c.cols.at(0).sqldata, &value, sizeof value);
}

// Values of an integer type: its least and greatest, small ones, the
// roundings at 5 of each place, and random ones of every length.
template <typename T>
std::vector<T> integersToTry(std::mt19937_64& random) {
    std::vector<T> out = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), 0, 1, -1, 5, -5};
    // For p = 100 this adds 100, 50, 49 and 99 and their negatives: a power of ten, the half that
    // rounds up, the number just below that half, and the last one before the power. Stopping at
    // max / 10 keeps `p *= 10` and `5 * p` in range; for int16_t the last p is 1000.
    for (int64_t p = 10; p <= std::numeric_limits<T>::max() / 10; p *= 10)
        for (int64_t d : {p, 5 * p / 10, 5 * p / 10 - 1, p - 1}) {
            out.push_back(static_cast<T>(d));
            out.push_back(static_cast<T>(-d));
        }
    for (int k = 0; k < 400; ++k) {
        const auto full = static_cast<T>(random());
        out.push_back(full);
        // A shift by 0 up to one less than the bits of T spreads the values over all lengths;
        // unshifted random ones would nearly all be long.
        out.push_back(static_cast<T>(full >> (random() % (8 * sizeof(T)))));
    }
    return out;
}

template <typename T>
void expectIntegersKeepTheirBytes(short sqltype, int mostPlaces, int width, std::mt19937_64& random) {
    const std::vector<T> values = integersToTry<T>(random);
    for (int places = 0; places <= mostPlaces; ++places) {
        OneColumn col(sqltype, sizeof(T), static_cast<short>(-places));
        for (const T v : values) {
            hold(col, v);
            std::string text;
            appendScaledInteger(text, v, -places, width);
            if (sqltype == SQL_SHORT && places == 0) {
                // A SMALLINT is a logical (or, query-only, a number of ten
                // places): its text was read as the number it shows.
                expectSameBytes(col.cols.at(0), TextRule::None, CellValue::ofInteger(parseNumberText(text).i),
                                {{'L', 1, 0}, {'N', 10, 0}});
                continue;
            }
            // Several of these fields are too small for many values, such as N 1,0 for 2147483647,
            // so both ways must also agree on the outcome when a number does not fit.
            expectSameBytes(col.cols.at(0), TextRule::Decimal, CellValue::ofText(text),
                            {{'N', 19, 0}, {'N', 19, 2}, {'N', 19, 4}, {'N', 19, 6}, {'N', 19, 10}, {'N', 19, 17},
                             {'N', 20, 0}, {'N', 7, 1}, {'N', 7, 4}, {'N', 5, 2}, {'N', 3, 0}, {'N', 1, 0},
                             {'F', 19, 3}});
        }
    }
}

TEST(FbValues, IntegersOfEveryScaleGoFromTheirBufferIntoTheBytesTheirTextGave) {
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937_64 random(20261215);
    // The places are the most decimals a NUMERIC of 2, 4 or 8 bytes has: 4, 9 and 18. The widths
    // fit the least value of each type: "-32768" takes 6 and "-2147483648" 11, while 21 leaves
    // room for a point beside the 20 characters of INT64_MIN.
    expectIntegersKeepTheirBytes<int16_t>(SQL_SHORT, 4, 6, random);
    expectIntegersKeepTheirBytes<int32_t>(SQL_LONG, 9, 11, random);
    expectIntegersKeepTheirBytes<int64_t>(SQL_INT64, 18, 21, random);
}

// Firebird dates count days from 1858-11-17.
constexpr ISC_DATE kFirstFbDay = -678575;  // 0001-01-01
constexpr ISC_DATE kLastFbDay = 2973483;   // 9999-12-31

TEST(FbValues, DatesTimestampsAndTimesGoFromTheirBufferIntoTheBytesTheirTextGave) {
    std::mt19937_64 random(1858);
    // The ends of the supported range, the days around day 0 and a leap day. 2400001 is the Julian
    // day number of 1858-11-17, so taking it off turns a Julian day into a Firebird one: 2451604
    // for 2000-02-29 becomes 51603.
    std::vector<ISC_DATE> days = {kFirstFbDay, kFirstFbDay + 1, kLastFbDay - 1, kLastFbDay, -1, 0, 1,
                                  dayFromCalendar(2000, 2, 29) - 2400001};
    // In ten-thousandths of a second: 9999 is the last tick of the first second, 10000 is 00:00:01
    // and the last entry is the final tick before midnight.
    std::vector<ISC_TIME> times = {0, 1, 9999, 10000, 5000, CellValue::kTicksPerDay - 1};
    for (int k = 0; k < 3000; ++k) {
        // Both ends count, hence the + 1: 2973483 + 678575 + 1 = 3652059 days.
        const auto span = static_cast<uint64_t>(kLastFbDay - kFirstFbDay + 1);
        days.push_back(static_cast<ISC_DATE>(kFirstFbDay + static_cast<int64_t>(random() % span)));
        times.push_back(static_cast<ISC_TIME>(random() % CellValue::kTicksPerDay));
    }
    OneColumn date(SQL_TYPE_DATE, 4, 0), stamp(SQL_TIMESTAMP, 8, 0), time(SQL_TYPE_TIME, 4, 0);
    for (size_t k = 0; k < days.size(); ++k) {
        std::string text;
        hold(date, days[k]);
        appendDate(text, days[k]);
        expectSameBytes(date.cols.at(0), TextRule::IsoDate, CellValue::ofText(text), {{'D', 8, 0}});
        // `times` has two entries fewer than `days` (3006 to 3008), so the index wraps round for
        // the last two days.
        const ISC_TIMESTAMP ts{days[k], times[k % times.size()]};
        hold(stamp, ts);
        text.clear();
        appendTimestamp(text, ts);
        expectSameBytes(stamp.cols.at(0), TextRule::Chars, CellValue::ofText(text),
                        {{'C', 24, 0}, {'C', 10, 0}, {'C', 30, 0}});
        hold(time, ts.timestamp_time);
        text.clear();
        appendTime(text, ts.timestamp_time);
        expectSameBytes(time.cols.at(0), TextRule::Chars, CellValue::ofText(text), {{'C', 13, 0}, {'C', 5, 0}});
    }
}

TEST(FbValues, BooleansGoAsTheTextTheyHadAndWhatATextMustShowKeepsIt) {
    OneColumn flag(SQL_BOOLEAN, 1, 0);
    for (const unsigned char b : {0, 1}) {
        hold(flag, b);
        CellValue cell;
        ASSERT_TRUE(fbBinaryCell(flag.cols.at(0), cell));
        EXPECT_EQ(cell.text, b != 0 ? "1" : "0");
    }
    // Never sent by a dialect 3 server, and kept as text: a positive scale,
    // a scale past 18 places, a day whose year has not four digits, a time
    // past the day.
    CellValue cell;
    OneColumn scaledUp(SQL_LONG, 4, 2);
    hold(scaledUp, int32_t{12});
    EXPECT_FALSE(fbBinaryCell(scaledUp.cols.at(0), cell));
    OneColumn tooFine(SQL_INT64, 8, -19);
    hold(tooFine, int64_t{12});
    EXPECT_FALSE(fbBinaryCell(tooFine.cols.at(0), cell));
    OneColumn date(SQL_TYPE_DATE, 4, 0), stamp(SQL_TIMESTAMP, 8, 0), time(SQL_TYPE_TIME, 4, 0);
    // The days just outside, 0000-12-31 and 10000-01-01, and the extremes of the type, where an
    // offset added in 32 bits before the range check would overflow.
    for (const ISC_DATE d : {kFirstFbDay - 1, kLastFbDay + 1, INT_MIN, INT_MAX}) {
        hold(date, d);
        EXPECT_FALSE(fbBinaryCell(date.cols.at(0), cell)) << d;
        hold(stamp, ISC_TIMESTAMP{d, 0});
        EXPECT_FALSE(fbBinaryCell(stamp.cols.at(0), cell)) << d;
    }
    // Day 0 is a valid date, so the time alone causes the refusal: it is one tick past the last of
    // a day.
    hold(stamp, ISC_TIMESTAMP{0, CellValue::kTicksPerDay});
    EXPECT_FALSE(fbBinaryCell(stamp.cols.at(0), cell));
    hold(time, ISC_TIME{CellValue::kTicksPerDay});
    EXPECT_FALSE(fbBinaryCell(time.cols.at(0), cell));
    // Text columns keep their text.
    OneColumn chars(SQL_VARYING, 10, 0);
    // No value was put in the buffer: the type alone decides.
    EXPECT_FALSE(fbBinaryCell(chars.cols.at(0), cell));
}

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
        // The area is bound before it is described, so the newer types are already text columns
        // here; the log lines checked below show that their original numbers are still known.
        OneColumn one(k.sqltype, k.sqllen, k.scale);
        const FbColumnInfo info = describeFirebirdColumn(one.cols, 0);
        int dec = info.decimals;
        int len = c.SQLLen(info.code, info.length, dec);
        // Plain numbers are widened to 19 by the test itself; a scaled SMALLINT keeps the 7 it got
        // from SQLLen, as in numeric(4,1).
        if ((info.code == 2 || info.code == 8) && !info.scaledSmallint) len = 19;
        EXPECT_EQ(c.SQLType(info.code), k.type);
        EXPECT_EQ(len, k.len);
        EXPECT_EQ(dec, k.dec);
        EXPECT_EQ(info.code, k.code);
        // The low bit of the type marks a nullable column, which is why some cases add 1 to it.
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
    // The low bit survives the change to text, so the column stays nullable, while describedType
    // gives the type without it. The scale of -2 goes to 0, as a text column has none.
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
    // NULL becomes the empty value of its class: blanks to the full length here, then 0, an empty
    // date and false further down.
    EXPECT_EQ(conv("", true, 1, 10, 0), Value("          "));
    EXPECT_EQ(conv("      12345.6789", false, 2, 19, 4).toDouble(), 12345.6789);
    EXPECT_EQ(conv("", true, 2, 19, 0).toDouble(), 0.0);
    EXPECT_EQ(conv("2011-05-03 ", false, 9, 8, 0), Value(Date{*dayFromYmd("20110503")}));
    EXPECT_TRUE(conv("", true, 9, 8, 0).date().empty());
    // Unlike the character class above, a memo text is not padded to its length.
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
    // NULL reads as false without being counted, although its text is neither 0 nor 1.
    EXPECT_EQ(conv("", true, 5, 1, 0, &coerced), Value(false));
    EXPECT_FALSE(coerced);
    EXPECT_EQ(conv("1", false, -7, 1, 0), Value(true));
    EXPECT_EQ(conv("0", false, -7, 1, 0), Value(false));
}

}  // namespace
