// The speaker of tests: records each tone and moves the fake clock on by its duration.
#pragma once

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace platform {

class FakeSpeaker : public Speaker {
public:
    explicit FakeSpeaker(FakeClock& clock) : clock_(clock) {}
    void tone(int frequency, int ticks) override {
        tones.emplace_back(frequency, ticks);
        clock_.advance(static_cast<long>((ticks < 1 ? 1 : ticks) * 100 / 18.2 + 0.5));
    }
    std::vector<std::pair<int, int>> tones;  // frequency, ticks

private:
    FakeClock& clock_;
};

}  // namespace platform
