// Gregorian calendar <-> Julian day number, by the integer algorithm of Fliegel and Van Flandern.
#include "core/date.h"

#include <chrono>
#include <cstdio>

namespace core {

// Converts calendar dates to day numbers and back in integer arithmetic, so that dates can be
// compared and counted as plain numbers. julian_day does not check its date;
// julian_day_of_real_date tests the date first and then calls it.
long julian_day(const CalendarDate& d) {
    const long y = d.year, m = d.month, day = d.day;
    const long a = (m - 14) / 12;  // -1 for January and February, else 0
    return day - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - 12 * a) / 12 -
           3 * ((y + 4900 + a) / 100) / 4;
}

CalendarDate calendar_date(long jd) {
    long l = jd + 68569;
    const long n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const long i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const long j = 80 * l / 2447;
    const long day = l - 2447 * j / 80;
    // j counts months from March as 1, so January is 11 and February 12. For these l is 1, which
    // brings the month back (11 + 2 - 12 = 1) and moves the year on by one.
    l = j / 11;
    const long month = j + 2 - 12 * l;
    const long year = 100 * (n - 49) + i + l;
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

std::optional<long> julian_day_of_real_date(const CalendarDate& d) {
    // The calendar's own years reach from -32767 to 32767.
    if (d.year < -32767 || d.year > 32767 || d.month < 1 || d.day < 1) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{d.year},
                                           std::chrono::month{static_cast<unsigned>(d.month)},
                                           std::chrono::day{static_cast<unsigned>(d.day)}};
    if (!date.ok()) return std::nullopt;
    return julian_day(d);
}

std::string mm_dd_yy(const CalendarDate& d) {
    char text[16];
    // The second remainder keeps negative years in two digits: -1 % 100 is -1, which becomes 99.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", d.month % 100, d.day % 100, ((d.year % 100) + 100) % 100);
    return text;
}

// Day 2451545 gives 2451546 % 7 = 6, a Saturday. Day numbers below -1 can give a negative result.
int weekday(long jd) { return static_cast<int>((jd + 1) % 7); }

}  // namespace core
