/*
 * Converts between day numbers, calendar dates and their text forms by way of std::chrono's count
 * of days from 1970-01-01, shifted by kUnixEpochDay. Reading text yields nullopt for what is no
 * date, while both text writers treat a day below kFirstValidDay as the empty date. Only nowLocal,
 * and todayDay through it, depends on the clock and the time zone.
 */
#include "base/day_number.h"

#include "base/value.h"

#include <chrono>
#include <ctime>

namespace pelorix {

namespace chr = std::chrono;

int32_t dayFromCalendar(int year, unsigned month, unsigned day) {
    // Nothing is checked here: the month must be 1 to 12, and a day past the month's end runs on,
    // so 30 February 2023 becomes 2 March.
    const chr::year_month_day ymd{chr::year{year}, chr::month{month}, chr::day{day}};
    const chr::sys_days sd{ymd};
    return static_cast<int32_t>(sd.time_since_epoch().count() + kUnixEpochDay);
}

CalendarDate calendarFromDay(int32_t day) {
    // Widened to 64 bits first, since the subtraction could overflow int32_t for a very negative
    // day.
    const chr::sys_days sd{chr::days{static_cast<int64_t>(day) - kUnixEpochDay}};
    const chr::year_month_day ymd{sd};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

std::optional<int32_t> dayFromYmd(std::string_view s) {
    // Only the first eight characters count; longer text is accepted and its rest ignored.
    if (s.size() < 8) return std::nullopt;
    int v[8];
    for (int k = 0; k < 8; ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        v[k] = s[k] - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const unsigned m = static_cast<unsigned>(v[4] * 10 + v[5]);
    const unsigned d = static_cast<unsigned>(v[6] * 10 + v[7]);
    const chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
    // The chrono calendar has a year 0, so ok() alone would accept "00000101". "20230229" fails in
    // ok().
    if (y == 0 || !ymd.ok()) return std::nullopt;
    return dayFromCalendar(y, m, d);
}

std::string ymdFromDay(int32_t day) {
    if (day < kFirstValidDay) return std::string(8, ' ');
    const CalendarDate c = calendarFromDay(day);
    // Written digit by digit: this runs for every date field of every record.
    const unsigned y = static_cast<unsigned>(c.year % 10000);
    // The array has no terminating zero, hence the explicit length below.
    const char out[8] = {static_cast<char>('0' + y / 1000),      static_cast<char>('0' + y / 100 % 10),
                         static_cast<char>('0' + y / 10 % 10),   static_cast<char>('0' + y % 10),
                         static_cast<char>('0' + c.month / 10),  static_cast<char>('0' + c.month % 10),
                         static_cast<char>('0' + c.day / 10),    static_cast<char>('0' + c.day % 10)};
    return std::string(out, 8);
}

std::string isoFromDay(int32_t day) {
    if (day < kFirstValidDay) return {};
    const CalendarDate c = calendarFromDay(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year % 10000, c.month, c.day);
    return buf;
}

void nowLocal(int32_t& day, int32_t& millis) {
    const auto now = chr::system_clock::now();
    const std::time_t t = chr::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    day = dayFromCalendar(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                          static_cast<unsigned>(tm.tm_mday));
    // Date and time both come from the one `now`, so they cannot fall on different sides of
    // midnight. 01:02:03.004 gives 3723 * 1000 + 4 = 3723004.
    const auto ms = chr::duration_cast<chr::milliseconds>(now.time_since_epoch()).count() % 1000;
    millis = static_cast<int32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms);
}

int32_t todayDay() {
    int32_t d = 0, ms = 0;
    nowLocal(d, ms);
    return d;
}

}  // namespace pelorix
