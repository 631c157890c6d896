// Every field type is readable; writes round-trip.
#include "base/day_number.h"
#include "table/work_area.h"
#include "table_test_support.h"

#include <cstring>

#include <fmt/format.h>

namespace pelorix::tabletest {
namespace {

using FieldTypesTest = TableTest;

// Writes the low n bytes of v with the lowest byte first. The cast to char drops the higher bits,
// so le(0xFFFE, 2) gives the bytes FE FF. A negative number cast to uint64_t keeps its sign bits,
// so the same helper makes its two's complement form at the shorter widths too. Keep n at 8 or
// below, because shifting a 64-bit value by 64 is undefined.
std::string le(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int k = 0; k < n; ++k) s[static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
    return s;
}
// Copies the bits of the double into an integer with memcpy, since reading them through a cast
// pointer would break the aliasing rules, and lets le put them in file order.
std::string dbl(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return le(b, 8);
}

// The record is put together by hand in the order of descs, after one leading byte for the
// deletion mark. Each append must be as wide as its descriptor says, or the fields behind it
// shift. The widths add up to 136 bytes, so the record has 137.
TEST_F(FieldTypesTest, ReadsEveryStoredForm) {
    const int32_t day = dayFromCalendar(2024, 3, 15);
    // One descriptor for each stored form under test, with several widths of D, I, T and V because
    // the width decides how the bytes are read. A field added here needs its bytes in rec and its
    // check below at the same position.
    std::vector<std::string> descs = {
        descriptor("C", 'C', 4),         descriptor("N", 'N', 5, 1),  descriptor("F", 'F', 4),
        descriptor("D8", 'D', 8),        descriptor("D3", 'D', 3),    descriptor("D4", 'D', 4),
        descriptor("L", 'L', 1),         descriptor("I1", 'I', 1),    descriptor("I2", 'I', 2),
        descriptor("I3", 'I', 3),        descriptor("I8", 'I', 8),    descriptor("ID", 'I', 4, 2),
        descriptor("B", 'B', 8, 3),      descriptor("O", 'O', 8),     descriptor("Y", 'Y', 8, 4),
        descriptor("T8", 'T', 8),        descriptor("T4", 'T', 4),    descriptor("AT", '@', 8),
        descriptor("EQ", '=', 8),        descriptor("RV", '^', 8),    descriptor("AI", '+', 4),
        descriptor("Q", 'Q', 3),         descriptor("V3", 'V', 3),    descriptor("V4", 'V', 4),
        descriptor("TWO", '2', 2),       descriptor("FOUR", '4', 4),  descriptor("EIGHT", '8', 8),
        descriptor("_NullFlags", '0', 1),
    };
    std::string rec = " ";
    // Text forms come first: a number is right-aligned digits, so " -2.5" fills the five bytes of
    // N.
    rec += "ab  ";
    rec += " -2.5";
    rec += "  17";
    rec += "20240315";
    rec += le(static_cast<uint64_t>(day), 3);
    rec += le(static_cast<uint64_t>(day), 4);
    rec += "y";
    rec += le(0xFF, 1);                         // -1
    rec += le(0x8000, 2);                       // -32768
    rec += le(0x7FFFFF, 3);                     // 8388607
    // The cast sign-extends -5 to 64 bits, which gives the eight bytes FB FF FF FF FF FF FF FF.
    rec += le(static_cast<uint64_t>(-5), 8);
    rec += le(12345, 4);                        // 123.45
    rec += dbl(3.25);
    rec += dbl(-1e100);
    rec += le(123456, 8);                       // 12.3456
    // An eight-byte stamp is two four-byte halves, the day number first and the time second. The
    // T4 field that follows has just the time half, so it reads back with day 0.
    rec += le(static_cast<uint64_t>(day), 4) + le(3600000, 4);
    rec += le(61000, 4);
    rec += le(static_cast<uint64_t>(day), 4) + le(1, 4);
    rec += le(static_cast<uint64_t>(day), 4) + le(2, 4);
    rec += le(99, 8);
    rec += le(7, 4);
    // The explicit length keeps the zero byte in the middle; a plain literal would end at "q".
    rec += std::string("q\0z", 3);
    rec += le(static_cast<uint64_t>(day), 3);
    rec += le(static_cast<uint64_t>(-9), 4);
    // As an unsigned number this is 65534. Read as a signed 16-bit value it is 65534 - 65536 = -2,
    // the result expected below.
    rec += le(0xFFFE, 2);
    rec += le(70000, 4);
    rec += dbl(0.5);
    // The hidden field still takes up its byte in the record, although FCOUNT and DBSTRUCT do not
    // count it.
    rec += std::string(1, '\x00');
    // The record length in the header is taken from rec itself. The type byte 0x30 matters as
    // well: with it V3 and V4 are read as text, while StandardAnyTypeFields reads the same bytes
    // under 0x03 as a date and an integer.
    writeFile(path("all.dbf"), tableFile(0x30, descs, static_cast<uint16_t>(rec.size()), {rec}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "all"));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(FCOUNT(), 27);  // the hidden _NullFlags field is not visible
    // Field numbers start at 1, hence the increment before each read. The checks follow the order
    // of descs, so leaving one out would compare the rest with the wrong fields.
    int k = 0;
    EXPECT_EQ(FIELDGET(++k).text(), "ab  ");
    EXPECT_DOUBLE_EQ(FIELDGET(++k).toDouble(), -2.5);
    EXPECT_EQ(FIELDGET(++k).toInt(), 17);
    EXPECT_EQ(FIELDGET(++k).date().day, day);
    EXPECT_EQ(FIELDGET(++k).date().day, day);
    EXPECT_EQ(FIELDGET(++k).date().day, day);
    EXPECT_TRUE(FIELDGET(++k).logical());
    EXPECT_EQ(FIELDGET(++k).toInt(), -1);
    EXPECT_EQ(FIELDGET(++k).toInt(), -32768);
    EXPECT_EQ(FIELDGET(++k).toInt(), 8388607);
    EXPECT_EQ(FIELDGET(++k).toInt(), -5);
    // The stored integer 12345 is scaled by the two decimals of the descriptor to 123.45, and the
    // value must carry that decimal count along.
    Value id = FIELDGET(++k);
    EXPECT_DOUBLE_EQ(id.toDouble(), 123.45);
    EXPECT_EQ(id.number().decimals, 2);
    Value b = FIELDGET(++k);
    EXPECT_DOUBLE_EQ(b.toDouble(), 3.25);
    // The eight bytes of a double say nothing about decimals, so the 3 can come just from the
    // descriptor.
    EXPECT_EQ(b.number().decimals, 3);
    EXPECT_DOUBLE_EQ(FIELDGET(++k).toDouble(), -1e100);
    // The stored integer counts ten-thousandths: 123456 / 10000 = 12.3456.
    EXPECT_DOUBLE_EQ(FIELDGET(++k).toDouble(), 12.3456);
    EXPECT_EQ(FIELDGET(++k).dateTime(), (DateTime{day, 3600000}));
    EXPECT_EQ(FIELDGET(++k).dateTime(), (DateTime{0, 61000}));
    EXPECT_EQ(FIELDGET(++k).dateTime(), (DateTime{day, 1}));
    EXPECT_EQ(FIELDGET(++k).dateTime(), (DateTime{day, 2}));
    EXPECT_EQ(FIELDGET(++k).toInt(), 99);
    EXPECT_EQ(FIELDGET(++k).toInt(), 7);
    EXPECT_EQ(FIELDGET(++k).text(), std::string("q\0z", 3));
    EXPECT_EQ(FIELDGET(++k).text(), le(static_cast<uint64_t>(day), 3));  // visual: binary text
    EXPECT_EQ(FIELDGET(++k).text(), le(static_cast<uint64_t>(-9), 4));
    EXPECT_EQ(FIELDGET(++k).toInt(), -2);
    EXPECT_EQ(FIELDGET(++k).toInt(), 70000);
    EXPECT_DOUBLE_EQ(FIELDGET(++k).toDouble(), 0.5);
    EXPECT_TRUE(errors.empty());
    // The structure list counts from 0 and field numbers from 1, so st[13] is field 14, "O".
    // Element 1 of an entry is its type letter.
    const List st = DBSTRUCT();
    ASSERT_EQ(st.size(), 27u);
    EXPECT_EQ(st[13].list()[1].text(), "B");  // "O" reports as a double
    EXPECT_EQ(st[24].list()[1].text(), "I");  // "2" as an integer
    EXPECT_EQ(st[26].list()[1].text(), "B");  // "8" as a double
}

// Under type byte 0x03 the width of a V field selects its meaning: three bytes are a day number,
// four bytes a signed integer. The record is 1 + 3 + 4 = 8 bytes, the length passed to tableFile.
TEST_F(FieldTypesTest, StandardAnyTypeFields) {
    const int32_t day = dayFromCalendar(2000, 1, 1);
    std::string rec = " " + le(static_cast<uint64_t>(day), 3) + le(static_cast<uint64_t>(-9), 4);
    writeFile(path("v.dbf"), tableFile(0x03, {descriptor("V3", 'V', 3), descriptor("V4", 'V', 4)}, 8, {rec}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "v"));
    EXPECT_EQ(FIELDGET(1).date().day, day);
    EXPECT_EQ(FIELDGET(2).toInt(), -9);
}

TEST_F(FieldTypesTest, LogicalAndDateReading) {
    std::vector<std::string> recs;
    for (const char* r : {" T20240229", " t        ", " Y20230229", " yxxxxxxxx", " F20241301", "  00000000", " N20240101"})
        recs.push_back(r);
    // Each row is 10 bytes: the deletion mark, one byte for L and eight for D. Bad dates, such as
    // February 29 in 2023 or month 13, stand beside good ones, so that the two fields are checked
    // independently.
    writeFile(path("ld.dbf"), tableFile(0x03, {descriptor("L", 'L', 1), descriptor("D", 'D', 8)}, 10, recs));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ld"));
    const bool wantL[] = {true, true, true, true, false, false, false};
    const bool wantEmpty[] = {false, true, true, true, true, true, false};
    int k = 0;
    // k picks the expected values and also counts the records, so the check after the loop notices
    // a scan that ends early.
    for (DBGOTOP(); !EOF(); DBSKIP(), ++k) {
        EXPECT_EQ(FIELDGET(1).logical(), wantL[k]) << k;
        EXPECT_EQ(FIELDGET(2).date().empty(), wantEmpty[k]) << k;
    }
    EXPECT_EQ(k, 7);
}

// Puts one value into each kind of field, then closes and reopens the table, so that the reads
// come from what was stored. FIELDPUT answers nil when it refuses a value and something else when
// it takes it.
TEST_F(FieldTypesTest, WritesRoundTrip) {
    // The last argument leaves the new table open, which is why DBAPPEND can follow without
    // DBUSEAREA.
    ASSERT_TRUE(DBCREATE("rt",
                         structure({field("C", "C", 5), field("D", "D", 8), field("D3", "D", 3), field("L", "L", 1),
                                    field("I", "I", 2), field("ID", "I", 4, 2), field("B", "B", 8, 2),
                                    field("T", "T", 8), field("T4", "T", 4), field("Y", "Y", 8)}),
                         "DBFCDX", true));
    ASSERT_TRUE(DBAPPEND());
    const int32_t day = dayFromCalendar(1999, 12, 31);
    // Text longer than the field is no error: five of the eight characters are kept.
    EXPECT_FALSE(FIELDPUT(1, "abcdefgh").isNil());
    EXPECT_FALSE(FIELDPUT(2, Date{day}).isNil());
    EXPECT_FALSE(FIELDPUT(3, Date{day}).isNil());
    EXPECT_FALSE(FIELDPUT(4, false).isNil());
    EXPECT_FALSE(FIELDPUT(5, inum(-300)).isNil());
    EXPECT_FALSE(FIELDPUT(6, num(-1.235)).isNil());
    EXPECT_FALSE(FIELDPUT(7, num(2.5)).isNil());
    EXPECT_FALSE(FIELDPUT(8, DateTime{day, 5000}).isNil());
    // T4 has no room for a day. The put succeeds, and the value comes back with day 0 and the time
    // 6000.
    EXPECT_FALSE(FIELDPUT(9, DateTime{day, 6000}).isNil());
    // Y keeps four decimals, so 1.23456 is rounded to 1.2346.
    EXPECT_FALSE(FIELDPUT(10, num(1.23456)).isNil());
    EXPECT_TRUE(errors.empty());
    // The highest signed two-byte number is 32767. The refused put must leave the field as it was,
    // which the later read of -300 confirms.
    EXPECT_TRUE(FIELDPUT(5, inum(40000)).isNil());  // does not fit 2 bytes
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 34);
    EXPECT_TRUE(FIELDPUT(4, "T").isNil());  // logical needs a logical
    EXPECT_EQ(errors.back().genCode, 33);
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rt"));
    EXPECT_EQ(FIELDGET(1).text(), "abcde");
    EXPECT_EQ(FIELDGET(2).date().day, day);
    EXPECT_EQ(FIELDGET(3).date().day, day);
    EXPECT_FALSE(FIELDGET(4).logical());
    EXPECT_EQ(FIELDGET(5).toInt(), -300);
    EXPECT_DOUBLE_EQ(FIELDGET(6).toDouble(), -1.24);  // half away from zero on the decimal digit
    EXPECT_DOUBLE_EQ(FIELDGET(7).toDouble(), 2.5);
    EXPECT_EQ(FIELDGET(8).dateTime(), (DateTime{day, 5000}));
    EXPECT_EQ(FIELDGET(9).dateTime(), (DateTime{0, 6000}));
    EXPECT_DOUBLE_EQ(FIELDGET(10).toDouble(), 1.2346);
    // an empty date is stored as 8 spaces
    FIELDPUT(2, Date{0});
    EXPECT_EQ(dbFieldBytes(2), "        ");
}

TEST_F(FieldTypesTest, CharacterPutCutsAndPads) {
    ASSERT_TRUE(DBCREATE("chars", structure({field("C", "C", 30)}), "DBFCDX", true));
    ASSERT_TRUE(DBAPPEND());
    // 41 characters go into a field of 30. The differing last character would show up if the tail
    // were kept instead of the head.
    FIELDPUT(1, std::string(40, 'x') + "!");
    EXPECT_EQ(FIELDGET(1).text(), std::string(30, 'x'));
    FIELDPUT(1, "abcde");
    EXPECT_EQ(FIELDGET(1).text(), "abcde" + std::string(25, ' '));
    // A zero byte is ordinary data in a character field and must not end the text early.
    FIELDPUT(1, std::string("a\0b", 3));
    EXPECT_EQ(FIELDGET(1).text().substr(0, 3), std::string("a\0b", 3));
}

// Three appends use up the numbers 1 to 3, so the header must hold 4 as the next number and 3 as
// the version counter. The file is read after the area is closed, so the counters are checked as
// they stand on disk.
TEST_F(FieldTypesTest, AutoIncrementAndStampFields) {
    ASSERT_TRUE(DBCREATE("ai", structure({field("ID", "+", 4), field("AT", "@", 8), field("RV", "^", 8)}), "DBFCDX",
                         true));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(DBAPPEND());
    DBCLOSEAREA();
    const std::string f = bytes("ai.dbf");
    // The file header takes 32 bytes and each field descriptor another 32. ID is the first field,
    // so its descriptor starts at 32; RV is the third and starts at 32 + 2 * 32 = 96.
    EXPECT_EQ(le32(f, 32 + 19), 4u);  // next autoincrement value
    EXPECT_EQ(le32(f, 96 + 24), 3u);  // row version counter
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ai"));
    int k = 0;
    for (DBGOTOP(); !EOF(); DBSKIP()) {
        ++k;
        EXPECT_EQ(FIELDGET(1).toInt(), k);
        EXPECT_EQ(FIELDGET(3).toInt(), k);
        // The stamp comes from the clock, so a lower bound is checked instead of an exact day.
        EXPECT_GE(FIELDGET(2).dateTime().day, dayFromCalendar(2024, 1, 1));
    }
    EXPECT_EQ(k, 3);
}

// Follows a memo from the pointer in the record to its block in the memo file, through a close and
// reopen, and back to an empty field.
TEST_F(FieldTypesTest, MemoFieldsThroughTheMemoFile) {
    Value s = sampleStructure();
    s.list().push_back(field("NOTES", "M", 10));
    ASSERT_TRUE(DBCREATE("memo", s, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "memo"));
    ASSERT_TRUE(DBAPPEND());
    EXPECT_EQ(FIELDGET(5).text(), "");
    EXPECT_FALSE(FIELDPUT(5, std::string(100, 'm')).isNil());
    // The record keeps a block number as right-aligned text. Blocks are 64 bytes here, so block 16
    // starts at 16 * 64 = 1024, right behind the memo header.
    EXPECT_EQ(dbFieldBytes(5), "        16");
    EXPECT_EQ(FIELDGET(5).text(), std::string(100, 'm'));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(5, "second");
    EXPECT_TRUE(FIELDPUT(5, inum(3)).isNil());  // memo fields take text
    EXPECT_EQ(errors.back().genCode, 33);
    DBCLOSEAREA();
    // Each memo has an 8-byte header and is rounded up to whole blocks: 100 + 8 = 108 bytes take
    // two blocks (128), and 6 + 8 = 14 bytes take one (64).
    EXPECT_EQ(bytes("memo.fpt").size(), 1024u + 128 + 64);
    // The last argument opens the table shared, so the record has to be locked with RLOCK before
    // the put below.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "memo", std::nullopt, true));
    EXPECT_TRUE(dbHasMemo());
    EXPECT_EQ(dbMemoFileName(), "memo.fpt");
    EXPECT_EQ(FIELDGET(5).text(), std::string(100, 'm'));
    DBSKIP();
    EXPECT_EQ(FIELDGET(5).text(), "second");
    ASSERT_TRUE(RLOCK());
    FIELDPUT(5, "");
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "memo"));
    // The second record is the one that was emptied. Its pointer must be ten spaces, not the
    // number of some block.
    DBGOBOTTOM();
    EXPECT_EQ(FIELDGET(5).text(), "");
    EXPECT_EQ(dbFieldBytes(5), "          ");
}

TEST_F(FieldTypesTest, MissingMemoFileFailsTheOpen) {
    Value s = sampleStructure();
    s.list().push_back(field("NOTES", "M", 10));
    ASSERT_TRUE(DBCREATE("nomemo", s, "DBFCDX"));
    std::filesystem::remove(path("nomemo.fpt"));
    EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "nomemo"));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().genCode, 21);
    EXPECT_EQ(errors.back().subCode, 1002);
    // A failed open must leave no half-open table behind, so there are no fields to count.
    EXPECT_EQ(FCOUNT(), 0);
    // the data file was released again
    std::filesystem::copy_file(path("nomemo.dbf"), path("copy.dbf"));
    // Creating the table again needs the old data file to be free and brings back the memo file,
    // so the open that follows succeeds.
    DBCREATE("nomemo", s, "DBFCDX");
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", "nomemo"));
}

}  // namespace
}  // namespace pelorix::tabletest

namespace pelorix::tabletest {
namespace {

// The fast YYYYMMDD conversion of "D" fields agrees with the date helpers.
TEST_F(FieldTypesTest, DateTextAgreesWithTheDateHelpers) {
    ASSERT_TRUE(DBCREATE("days", structure({field("D", "D", 8)}), "DBFCDX", true));
    ASSERT_TRUE(DBAPPEND());
    // Steps of 37 days are longer than any month, so the samples wander through the day and month
    // numbers. That is about 98,700 dates instead of 3.6 million.
    for (int32_t day = dayFromCalendar(1, 1, 1); day < dayFromCalendar(9999, 12, 31); day += 37) {
        FIELDPUT(1, Date{day});
        ASSERT_EQ(std::string(dbFieldBytes(1)), ymdFromDay(day)) << day;
        ASSERT_EQ(FIELDGET(1).date().day, day);
    }
    // Bytes next to the digits, and one with the high bit set, are no digits.
    for (const char* bad : {"20230229", "20241301", "20240100", "00000101", "2024 101", "20240431", "2024:101",
                            "2024010?", "/0240101", "2024\xb0" "101", "\xb9" "0240101"}) {
        // Writes the record directly, because FIELDPUT with a Date cannot produce such bytes; the
        // leading space is the deletion mark. In the list, "/" and ":" are the neighbours of "0"
        // and "9", and 0xB0 is "0" with the high bit set. The literals with hex escapes are split
        // because the escape would otherwise swallow the digits after it.
        dbPutRecordBytes(std::string(" ") + bad);
        EXPECT_TRUE(FIELDGET(1).date().empty()) << bad;
        EXPECT_FALSE(dayFromYmd(bad).has_value()) << bad;
    }
}

// "YYYY-MM-DD" as servers send dates goes into a D field as YYYYMMDD; what
// the calendar does not have is the empty date.
TEST_F(FieldTypesTest, IsoDateTextGoesInAsItsDigits) {
    ASSERT_TRUE(DBCREATE("isodays", structure({field("D", "D", 8)}), "DBFCDX", true));
    ASSERT_TRUE(DBAPPEND());
    WorkArea& wa = *currentWorkArea();
    for (int32_t day = dayFromCalendar(1, 1, 1); day < dayFromCalendar(9999, 12, 31); day += 37) {
        const std::string ymd = ymdFromDay(day);
        const std::string iso = ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
        ASSERT_EQ(wa.putText(1, iso, WorkArea::TextForm::IsoDate), PutResult::Ok);
        ASSERT_EQ(std::string(dbFieldBytes(1)), ymd) << iso;
    }
    // The second case shows that a time after the ten date characters is ignored. Texts that are
    // too short, such as "2024-1-01", are not repaired but give the empty date.
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"2024-02-29", "20240229"},          {"2024-02-29 23:59:59", "20240229"}, {"0001-01-01", "00010101"},
        {"9999-12-31", "99991231"},          {"2023-02-29", "        "},         {"2024-13-01", "        "},
        {"2024-00-10", "        "},          {"2024-04-31", "        "},         {"0000-01-01", "        "},
        {"2024-1-01", "        "},           {"2024-01-0", "        "},          {"", "        "},
        {"20x4-01-01", "        "},
    };
    for (const auto& c : cases) {
        // Puts a good date in first, so that eight spaces afterwards prove that this call cleared
        // the field. A text that is no date still answers Ok.
        ASSERT_EQ(wa.putText(1, "2000-01-01", WorkArea::TextForm::IsoDate), PutResult::Ok);
        EXPECT_EQ(wa.putText(1, c.text, WorkArea::TextForm::IsoDate), PutResult::Ok) << c.text;
        EXPECT_EQ(std::string(dbFieldBytes(1)), c.want) << c.text;
    }
}

// Which texts are dates, against the calendar itself: every month and day
// number around the valid ones, in years where the leap-year rule and the
// year bounds decide (0 and 10000 are not there: four digits, year 0 none).
TEST_F(FieldTypesTest, DateTextIsADateExactlyWhenTheCalendarHasIt) {
    ASSERT_TRUE(DBCREATE("alldays", structure({field("D", "D", 8)}), "DBFCDX", true));
    ASSERT_TRUE(DBAPPEND());
    WorkArea& wa = *currentWorkArea();
    // 15 years, 20 month numbers and 40 day numbers make 12,000 texts. Going to 19 and 39 pairs
    // each tens digit a valid month or day can have with all ten units digits.
    for (const int year : {0, 1, 4, 99, 100, 400, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9996, 9999}) {
        for (unsigned month = 0; month <= 19; ++month) {
            for (unsigned day = 0; day <= 39; ++day) {
                const std::string ymd = fmt::format("{:04}{:02}{:02}", year, month, day);
                const std::string iso = ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
                bool exists = year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
                if (exists) {
                    // A day the calendar lacks cannot come back as itself, so 2023-02-29 differs
                    // after the round trip and counts as missing. The range check before it keeps
                    // plainly wrong numbers away from dayFromCalendar.
                    const CalendarDate c = calendarFromDay(dayFromCalendar(year, month, day));
                    exists = c.year == year && c.month == month && c.day == day;
                }
                ASSERT_EQ(wa.putText(1, iso, WorkArea::TextForm::IsoDate), PutResult::Ok);
                ASSERT_EQ(std::string(dbFieldBytes(1)), exists ? ymd : std::string(8, ' ')) << iso;
                ASSERT_EQ(wa.putText(1, ymd, WorkArea::TextForm::CompactDate), PutResult::Ok);
                ASSERT_EQ(std::string(dbFieldBytes(1)), exists ? ymd : std::string(8, ' ')) << ymd;
                // Stores the digits as they are, even for a missing date, so that reading is
                // tested apart from the two writing paths above.
                dbPutRecordBytes(" " + ymd);
                ASSERT_EQ(FIELDGET(1).date().empty(), !exists) << ymd;
                ASSERT_EQ(dayFromYmd(ymd).has_value(), exists) << ymd;
            }
        }
    }
}

}  // namespace
}  // namespace pelorix::tabletest
