// Julian day numbers and week days.
#include "core/date.h"

#include <gtest/gtest.h>

// Pins the conversion between calendar dates and Julian day numbers with known pairs, the refusal
// of days the calendar lacks, and the month/day/year text. The week day is taken from the day
// number alone, so each round trip also serves to check it.
TEST(Date, JulianDayRoundTripsAndKnownDays) {
    struct Case { int y, m, d; long jd; int weekday; };
    // Week days count from 0 for Sunday: 2461395 is 9850 days after Saturday 2451545, and 9850 % 7
    // is 1, hence 0 after 6.
    for (const Case& c : {Case{2000, 1, 1, 2451545, 6}, Case{1999, 12, 31, 2451544, 5},
                          Case{2026, 12, 20, 2461395, 0}, Case{1900, 3, 1, 2415080, 4}}) {
        EXPECT_EQ(core::julian_day({c.y, c.m, c.d}), c.jd) << c.y << "-" << c.m << "-" << c.d;
        const core::CalendarDate back = core::calendar_date(c.jd);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
        EXPECT_EQ(core::weekday(c.jd), c.weekday);
    }
}

// A date that exists in the calendar has its Julian day; one that does not has none.
TEST(Date, OnlyRealDatesHaveAJulianDay) {
    struct Case { int y, m, d; long jd; };  // jd 0: no such date
    for (const Case& c : {Case{2000, 2, 29, 2451604}, Case{1999, 12, 31, 2451544}, Case{2024, 2, 29, 2460370},
                          Case{1900, 2, 29, 0}, Case{2023, 2, 29, 0}, Case{2023, 4, 31, 0},
                          Case{2023, 13, 1, 0}, Case{2023, 0, 10, 0}, Case{2023, 1, 0, 0}, Case{2023, 1, 32, 0},
                          Case{2023, -1, 5, 0}}) {
        const std::optional<long> jd = core::julian_day_of_real_date({c.y, c.m, c.d});
        EXPECT_EQ(jd.value_or(0), c.jd) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(Date, MonthDayAndTwoDigitYear) {
    EXPECT_EQ(core::mm_dd_yy({1999, 12, 31}), "12/31/99");
    EXPECT_EQ(core::mm_dd_yy({2005, 3, 7}), "03/07/05");
    // A negative year still gives two digits, brought up into 0..99: -1 becomes 99.
    EXPECT_EQ(core::mm_dd_yy({-1, 1, 2}), "01/02/99");
}
