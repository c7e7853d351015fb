// Calendar dates as Julian day numbers (1 January 2000 is 2451545; 0 is the blank date).
#pragma once

namespace core {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

long julian_day(const CalendarDate& d);
CalendarDate calendar_date(long julian_day);
// 0 Sunday to 6 Saturday.
int weekday(long julian_day);

}  // namespace core
