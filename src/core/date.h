// Calendar dates as Julian day numbers (1 January 2000 is 2451545; 0 is the blank date).
#pragma once

#include <optional>
#include <string>

namespace core {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

long julian_day(const CalendarDate& d);
CalendarDate calendar_date(long julian_day);
// The Julian day of a date that exists in the calendar (month 1 to 12, the day within its month,
// 29 February only in leap years); nothing for any other.
std::optional<long> julian_day_of_real_date(const CalendarDate& d);
// The date as "mm/dd/yy", the year's last two digits.
std::string mm_dd_yy(const CalendarDate& d);
// 0 Sunday to 6 Saturday.
int weekday(long julian_day);

}  // namespace core
