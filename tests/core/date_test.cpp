// Julian day numbers and week days.
#include "core/date.h"

#include <gtest/gtest.h>

TEST(Date, JulianDayRoundTripsAndKnownDays) {
    struct Case { int y, m, d; long jd; int weekday; };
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
