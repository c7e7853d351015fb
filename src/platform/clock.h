// The clock: local date and time of day in hundredths of a second. Real and fake.
#pragma once

namespace platform {

struct LocalTime {
    int year = 2000, month = 1, day = 1;  // today's date
    long hundredths = 0;                  // time of day, hundredths of a second since midnight
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
};

class SystemClock : public Clock {
public:
    LocalTime now() override;
};

// A clock that moves only when a test sets or advances it; advancing past midnight moves the date.
class FakeClock : public Clock {
public:
    FakeClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int hundredth = 0);
    LocalTime now() override { return time_; }
    void set(int year, int month, int day, int hour, int minute, int second, int hundredth = 0);
    void advance(long hundredths);

private:
    LocalTime time_;
};

}  // namespace platform
