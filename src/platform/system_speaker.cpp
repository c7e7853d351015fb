// The speaker on the Linux console (KIOCSOUND) or the terminal bell, timed on the 18.2 Hz tick.
#include "platform/system_speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long timer_hz = 1193180;
// One tick of the PC clock: 65536 periods of the timer's input clock, about 54.9 ms.
constexpr auto tick = std::chrono::nanoseconds(65536LL * 1000000000LL / timer_hz);

Clock::time_point next_tick_start() {
    const auto since_epoch = Clock::now().time_since_epoch();
    return Clock::time_point((since_epoch / tick + 1) * tick);
}

}  // namespace

int timer_divisor(int frequency) {
    if (frequency <= 0) return 0;
    return static_cast<int>(std::clamp(timer_hz / frequency, 1L, 65535L));
}

SystemSpeaker::SystemSpeaker(Terminal& terminal, int tty) : terminal_(terminal), tty_(tty) {
    on_console_ = ioctl(tty_, KIOCSOUND, 0) == 0;  // silence; refused anywhere but a text console
}

void SystemSpeaker::tone(int frequency, int ticks) {
    const Clock::time_point start = next_tick_start();
    std::this_thread::sleep_until(start);
    const bool audible = frequency >= 20;
    if (audible) {
        if (on_console_) ioctl(tty_, KIOCSOUND, timer_divisor(frequency));
        else terminal_.bell();
    }
    std::this_thread::sleep_until(start + std::max(ticks, 1) * tick);
    if (audible && on_console_) ioctl(tty_, KIOCSOUND, 0);
}

}  // namespace platform
