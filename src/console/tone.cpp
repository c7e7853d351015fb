// TONE over the runtime's speaker.
#include "console/tone.h"

#include <cmath>

#include "platform/speaker.h"

namespace console {

namespace {

// Cut toward zero and kept within an int; not-a-number counts as 0.
int whole_int(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(x);
}

}  // namespace

void tone(core::Runtime& rt, double frequency, double duration_ticks) {
    const int hertz = whole_int(frequency);
    const int ticks = whole_int(duration_ticks);
    rt.speaker.tone(hertz < 20 ? 0 : hertz, ticks < 1 ? 1 : ticks);
}

}  // namespace console
