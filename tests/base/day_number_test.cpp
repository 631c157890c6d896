/*
 * Checks the conversion of calendar dates to and from Julian day numbers, their text forms, and
 * the kinds and equality of Value. Invalid date text gives no day number, while a day number below
 * the valid range is written as an empty date.
 */
#include "base/day_number.h"
#include "base/value.h"

#include <gtest/gtest.h>

using namespace pelorix;

TEST(DayNumber, KnownJulianDayNumbers) {
    struct Case { int y; unsigned m, d; int32_t jdn; };
    // The Gregorian rules are carried back to year 1, whose first day is 1721426.
    const Case cases[] = {
        {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1, 1, 1, 1721426},
        {1900, 2, 28, 2415079}, {2024, 2, 29, 2460370}, {9999, 12, 31, 5373484},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dayFromCalendar(c.y, c.m, c.d), c.jdn) << c.y << "-" << c.m << "-" << c.d;
        const CalendarDate back = calendarFromDay(c.jdn);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
}

// The two directions differ for blanks: day 0 is written as eight spaces, but eight spaces are
// read as no value, not as day 0.
TEST(DayNumber, YmdTextRoundTripAndRejectsInvalid) {
    EXPECT_EQ(dayFromYmd("20240229"), 2460370);
    EXPECT_EQ(ymdFromDay(2460370), "20240229");
    EXPECT_EQ(isoFromDay(2460370), "2024-02-29");
    EXPECT_FALSE(dayFromYmd("20230229").has_value());  // not a leap year
    EXPECT_FALSE(dayFromYmd("        ").has_value());
    EXPECT_FALSE(dayFromYmd("2024011").has_value());
    EXPECT_FALSE(dayFromYmd("2024A101").has_value());
    EXPECT_FALSE(dayFromYmd("00000101").has_value());
    EXPECT_EQ(ymdFromDay(0), "        ");
    EXPECT_EQ(ymdFromDay(kFirstValidDay - 1), "        ");
    EXPECT_EQ(isoFromDay(0), "");
}

TEST(Value, KindsAndEquality) {
    EXPECT_EQ(Value().kind(), 'U');
    EXPECT_EQ(Value("x").kind(), 'C');
    EXPECT_EQ(Value(3).kind(), 'N');
    EXPECT_EQ(Value(Date{2451545}).kind(), 'D');
    EXPECT_EQ(Value(DateTime{2451545, 5}).kind(), 'T');
    EXPECT_EQ(Value(true).kind(), 'L');
    EXPECT_EQ(Value(List{1, "a"}).kind(), 'A');
    // Numbers compare by value alone; width, decimals and integer or floating form do not count.
    EXPECT_EQ(Value(Number::integer(2)), Value(Number::floating(2.0, 10, 2)));
    EXPECT_EQ(Value(Date{0}), Value(Date{100}));  // both empty
    EXPECT_NE(Value(Date{2451545}), Value(Date{2451546}));
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(upperAscii("ab\xe7z"), "AB\xe7Z");  // bytes above ASCII untouched
}
