/*
 * Turns the raw contents of Firebird column buffers into text appended to a caller's string, or
 * into a typed cell. The text functions share small digit and padding helpers and only add to the
 * end of the string, so pieces can be chained. fbBinaryCell chooses by the column's base type and
 * range-checks scaled integers, dates and times before building the cell. A false result leaves
 * the cell untouched and tells the caller to use the text form. Nothing is kept between calls.
 */
#include "sql/firebird/fb_values.h"

#include "base/day_number.h"
#include "sql/firebird/fb_columns.h"

#include <cstdio>
#include <cstring>
#include <fmt/format.h>

namespace pelorix {

namespace {

// Text wider than the field is appended whole, never cut. A width of zero or less adds no blanks,
// which appendScaledInteger needs when its computed width for the integer part drops that low.
void appendRightAligned(std::string& out, std::string_view s, int width) {
    if (width > 0 && s.size() < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - s.size(), ' ');
    out.append(s);
}

// Digits of |v| (also for the smallest 64-bit value).
std::string magnitudeDigits(int64_t v) {
    // The subtraction is done unsigned because negating the smallest int64_t would overflow; it
    // gives 9223372036854775808.
    const uint64_t m = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return std::to_string(m);
}

// Expects v from 0 to 99; a hundreds digit would be dropped.
void appendTwo(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void appendFour(std::string& out, long v) {
    // Outside four digits the text grows instead of losing digits: 12345 stays "12345".
    if (v < 0 || v > 9999) {
        out += fmt::format("{:04}", v);
        return;
    }
    appendTwo(out, static_cast<int>(v / 100));
    appendTwo(out, static_cast<int>(v % 100));
}

// Firebird counts days from 1858-11-17 (day number 2400001) and times of
// day in ten-thousandths of a second.
constexpr int32_t kFbDayZero = 2400001;
constexpr ISC_TIME kTicksPerSecond = 10000;

// The days whose year has four digits, 0001-01-01 to 9999-12-31, as day
// numbers; and the most places a scaled integer has (NUMERIC(18,18)).
constexpr int64_t kFirstFourDigitDay = 1721426;
constexpr int64_t kLastFourDigitDay = 5373484;
constexpr int kMostPlaces = 18;

// Copying the bytes avoids reading through a cast pointer, which would need the buffer to be
// aligned for T.
template <typename T>
T readAs(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The day number of a Firebird date, when its year has four digits.
bool dayOf(ISC_DATE d, int32_t& day) {
    // The sum is 64 bits wide, so an extreme date cannot overflow before the range test. Date
    // -678575 gives 1721426, the first day accepted.
    const int64_t n = int64_t{d} + kFbDayZero;
    if (n < kFirstFourDigitDay || n > kLastFourDigitDay) return false;
    day = static_cast<int32_t>(n);
    return true;
}

// An integer whose Firebird scale is `scale` (its decimal places, negated)
// as the number it stands for; the magnitude form keeps the smallest BIGINT.
bool integerCell(int64_t v, int scale, CellValue& out) {
    // Tested before the cast to uint8_t, which would otherwise wrap an out-of-range scale. With
    // scale -2, 12345 becomes an integer with two places, 123.45.
    if (scale > 0 || scale < -kMostPlaces) return false;
    out = CellValue::ofInteger(v, static_cast<uint8_t>(-scale));
    return true;
}

bool timestampCell(const ISC_TIMESTAMP& ts, CellValue& out) {
    int32_t day = 0;
    if (!dayOf(ts.timestamp_date, day) || ts.timestamp_time >= CellValue::kTicksPerDay) return false;
    out = CellValue::ofTimestamp(day, ts.timestamp_time);
    return true;
}

// Unlike dayOf this has no range test. Date 0 gives "1858-11-17".
void appendYmd(std::string& out, ISC_DATE d) {
    const CalendarDate c = calendarFromDay(static_cast<int32_t>(d) + kFbDayZero);
    appendFour(out, c.year);
    out.push_back('-');
    appendTwo(out, static_cast<int>(c.month));
    out.push_back('-');
    appendTwo(out, static_cast<int>(c.day));
}

// For example 452967890 is 45296 whole seconds and 7890 ticks, which gives "12:34:56.7890".
void appendHms(std::string& out, ISC_TIME v) {
    const ISC_TIME seconds = v / kTicksPerSecond;
    appendTwo(out, static_cast<int>(seconds / 3600));
    out.push_back(':');
    appendTwo(out, static_cast<int>(seconds / 60 % 60));
    out.push_back(':');
    appendTwo(out, static_cast<int>(seconds % 60));
    out.push_back('.');
    appendFour(out, static_cast<long>(v % kTicksPerSecond));
}

}  // namespace

void appendScaledInteger(std::string& out, int64_t v, int scale, int width) {
    if (scale == 0) {
        appendRightAligned(out, std::to_string(v), width);
        return;
    }
    if (scale > 0) {
        // The width covers v alone, so the zeros widen the result: 12 with scale 2 and width 5
        // takes seven places.
        appendRightAligned(out, std::to_string(v), width);
        out.append(static_cast<size_t>(scale), '0');
        return;
    }
    const size_t places = static_cast<size_t>(-scale);
    std::string digits = magnitudeDigits(v);
    // Zeros in front guarantee one digit before the point. For -5 with scale -2, "5" becomes
    // "005", the head is "-0" and the result "-0.05"; at width 10 the head gets 7 places, leaving
    // 3 for the point and decimals.
    if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
    const size_t intLen = digits.size() - places;
    std::string head = v < 0 ? "-" : "";
    head.append(digits, 0, intLen);
    appendRightAligned(out, head, width + scale - 1);
    out.push_back('.');
    out.append(digits, intLen, places);
}

void appendTimestamp(std::string& out, const ISC_TIMESTAMP& ts) {
    appendYmd(out, ts.timestamp_date);
    out.push_back(' ');
    appendHms(out, ts.timestamp_time);
}

void appendTime(std::string& out, ISC_TIME v) { appendHms(out, v); }

void appendDate(std::string& out, ISC_DATE d) {
    appendYmd(out, d);
    out.push_back(' ');
}

void appendFloat(std::string& out, float f) {
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    // A negative count from snprintf means failure and appends nothing.
    out.append(buf, static_cast<size_t>(n > 0 ? n : 0));
}

void appendDouble(std::string& out, double d) {
    // 1.5 becomes 16 blanks, "1.500000" and the closing blank; a number needing more than 24
    // places widens the text.
    fmt::format_to(std::back_inserter(out), "{:24f} ", d);
}

bool fbBinaryCell(const XSQLVAR& v, CellValue& out) {
    const char* p = v.sqldata;
    switch (fbBaseType(v)) {
        case SQL_SHORT: return integerCell(readAs<int16_t>(p), v.sqlscale, out);
        case SQL_LONG: return integerCell(readAs<int32_t>(p), v.sqlscale, out);
        case SQL_INT64: return integerCell(readAs<int64_t>(p), v.sqlscale, out);
        case SQL_TYPE_DATE: {
            int32_t day = 0;
            if (!dayOf(readAs<ISC_DATE>(p), day)) return false;
            out = CellValue::ofDay(day);
            return true;
        }
        case SQL_TIMESTAMP: return timestampCell(readAs<ISC_TIMESTAMP>(p), out);
        case SQL_TYPE_TIME: {
            const auto t = readAs<ISC_TIME>(p);
            // Midnight at the day's end is refused too: the last time accepted is one tick before
            // it.
            if (t >= CellValue::kTicksPerDay) return false;
            out = CellValue::ofTime(t);
            return true;
        }
        case SQL_BOOLEAN: out = CellValue::ofText(readAs<unsigned char>(p) != 0 ? "1" : "0"); return true;
        default: return false;
    }
}

}  // namespace pelorix
