// Calendar conversions for day numbers (Julian Day Numbers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix {

struct CalendarDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// Julian Day Number of 1970-01-01.
inline constexpr int32_t kUnixEpochDay = 2440588;

int32_t dayFromCalendar(int year, unsigned month, unsigned day);
CalendarDate calendarFromDay(int32_t day);

// "YYYYMMDD" -> day number; nullopt for blanks or an invalid date.
std::optional<int32_t> dayFromYmd(std::string_view ymd);
// Day number -> "YYYYMMDD"; eight spaces for the empty date.
std::string ymdFromDay(int32_t day);
// Day number -> "YYYY-MM-DD"; empty text for the empty date.
std::string isoFromDay(int32_t day);

// Today's local date as a day number.
int32_t todayDay();
// Local date and milliseconds since midnight, now.
void nowLocal(int32_t& day, int32_t& millis);

}  // namespace pelorix
