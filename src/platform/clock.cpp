// The real and the fake clock.
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace platform {

// Both clocks give the local date and the hundredths since midnight: the system clock reads the
// host at each call, the fake one keeps a stored time that set replaces and advance carries past
// midnight.
LocalTime SystemClock::now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // Taken from the same reading as secs, so the fraction belongs to that very second.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    // 01:02:03 with 450000 microseconds gives 372300 + 45 = 372345; the rest below a hundredth is
    // dropped.
    t.hundredths = ((tm.tm_hour * 60L + tm.tm_min) * 60L + tm.tm_sec) * 100L + micros / 10000;
    return t;
}

FakeClock::FakeClock(int year, int month, int day, int hour, int minute, int second, int hundredth) {
    set(year, month, day, hour, minute, second, hundredth);
}

void FakeClock::set(int year, int month, int day, int hour, int minute, int second, int hundredth) {
    time_.year = year;
    time_.month = month;
    time_.day = day;
    time_.hundredths = ((hour * 60L + minute) * 60L + second) * 100L + hundredth;
}

void FakeClock::advance(long hundredths) {
    constexpr long day_length = 8640000;
    time_.hundredths += hundredths;
    while (time_.hundredths >= day_length) {
        time_.hundredths -= day_length;
        std::tm tm{};
        tm.tm_year = time_.year - 1900;
        tm.tm_mon = time_.month - 1;
        // May run past the month's end: 31 January gives day 32, which timegm turns into 1
        // February.
        tm.tm_mday = time_.day + 1;
        tm.tm_hour = 12;
        timegm(&tm);  // normalises the day after
        time_.year = tm.tm_year + 1900;
        time_.month = tm.tm_mon + 1;
        time_.day = tm.tm_mday;
    }
}

}  // namespace platform
