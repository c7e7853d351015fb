// The timer divisor of the real speaker.
#include "platform/system_speaker.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemSpeaker, TimerDivisorOfAFrequency) {
    EXPECT_EQ(platform::timer_divisor(1500), 795);
    EXPECT_EQ(platform::timer_divisor(440), 2711);
    EXPECT_EQ(platform::timer_divisor(20), 59659);
    EXPECT_EQ(platform::timer_divisor(18), 65535);       // kept within 16 bits
    EXPECT_EQ(platform::timer_divisor(5000000), 1);      // never 0, which would mean silence
    EXPECT_EQ(platform::timer_divisor(0), 0);
}

}  // namespace
